set terminal pngcairo size 900,540
set output '/work/main/bench/results/memory-1024/postgres/load.png'
set title 'Load throughput as the table grows (300 documents per batch)'
set xlabel 'documents in the table'
set ylabel 'documents per second'
set logscale x
set format x '10^{%L}'
set rmargin 4
set grid
set key top right
set yrange [0:*]
plot '/work/main/bench/results/memory-1024/postgres/load.dat' index 0 with linespoints title 'PostgreSQL'
