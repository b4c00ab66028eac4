# Speed of our components against their LV2 peers: ours / peer, as bars for
# blocks of 512 and 4096 frames, from the CSV the race writes. Above the line
# at 1 we are faster.
#   gnuplot -e "csv='lv2-race.csv'; png='lv2-race.png'" bench/lv2_race/ratios.gp
if (!exists("csv")) csv = 'lv2-race.csv'
if (!exists("png")) png = 'lv2-race.png'

set terminal pngcairo size 1280,760 font ",10"
set output png
set datafile separator ","
set key top right
set title "Speed against the LV2 peers (ours / peer, higher is faster)"
set ylabel "speed ratio"
set logscale y 2
set yrange [0.25:*]
set grid ytics
set style data histogram
set style histogram clustered gap 1
set style fill solid 0.85 border -1
set boxwidth 0.9
set xtics rotate by -35 left noenhanced
set bmargin 17
set rmargin 14
set arrow from graph 0, first 1 to graph 1, first 1 nohead lw 2 dt 2 lc rgb "#444444"
plot csv using 5:xtic(sprintf("%s vs %s", strcol(1), strcol(2))) skip 1 title "512 frames" lc rgb "#4477aa", \
     ''  using 8 skip 1 title "4096 frames" lc rgb "#ee7733"
