# SPDX-License-Identifier: MIT
# Lookup time against the number of members: the manager's linear scan and std::find over one
# vector of the same strings. Reads the data file written by ratios.py.
# usage: gnuplot -e "data='lookup.dat'; out='lookup.svg'" bench/lookup.gnuplot
set terminal svg size 720,440 dynamic font "sans,12"
set output out
set title "Member lookup, member absent (full scan)"
set xlabel "members"
set ylabel "time per lookup (ns)"
set logscale xy
set key top left
set grid
set xrange [5:200000]
set xtics ("10" 10, "1,000" 1000, "100,000" 100000)
plot data using 1:2 with linespoints lw 2 title "std::find over one vector", \
     data using 1:3 with linespoints lw 2 title "ContainsMember, 1 partition", \
     data using 1:4 with linespoints lw 2 title "ContainsMember, 10 partitions", \
     data using 1:5 with linespoints lw 2 title "ContainsMember, 100 partitions"
