# SPDX-License-Identifier: MIT
# The managers at cluster scale: member lookup time against the number of members, and the time
# to build a manager and to resolve a group against their sizes. Reads the data files written by
# scale_ratios.py.
# usage: gnuplot -e "lookups='scale_lookups.dat'; growth='scale_growth.dat'; out='scale.svg'" \
#          bench/scale.gnuplot
set terminal svg size 1080,440 dynamic font "sans,12"
set output out
set multiplot layout 1,2
set logscale xy
set grid
set key top left
set xlabel "members"
set ylabel "time per lookup (ns)"
set title "LookupMember at 100 partitions"
set xrange [500:2000000]
set yrange [10:1e10]
set xtics ("1,000" 1000, "10,000" 10000, "100,000" 100000, "1,000,000" 1000000)
plot lookups using 1:5 with linespoints lw 2 title "Manager, found", \
     lookups using 1:6 with linespoints lw 2 title "Manager, absent", \
     lookups using 1:2 with linespoints lw 2 title "IndexedManager, found", \
     lookups using 1:4 with linespoints lw 2 title "IndexedManager, absent", \
     lookups using 1:3 with linespoints lw 2 dt 2 title "hash-map floor, found"
set title "Building by AddNodeToPartition, and GetNodeIDs"
set key bottom right
set yrange [*:*]
set xlabel "members built, or labels resolved"
set ylabel "time in all (ms)"
set xrange [5:2000000]
set xtics ("10" 10, "1,000" 1000, "100,000" 100000, "10^6" 1000000)
plot growth using 1:4 with linespoints lw 2 title "build, Manager", \
     growth using 1:2 with linespoints lw 2 title "build, IndexedManager", \
     growth using 1:3 with linespoints lw 2 dt 2 title "build, floor", \
     growth using 1:7 with linespoints lw 2 title "group, Manager (10^4 members)", \
     growth using 1:5 with linespoints lw 2 title "group, IndexedManager (10^6 members)", \
     growth using 1:6 with linespoints lw 2 dt 2 title "group, floor lookups (10^6 members)"
unset multiplot
