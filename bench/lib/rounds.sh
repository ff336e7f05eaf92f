# The benchmarks' shared round loop: every contender once per round, interleaved, so a change
# in the machine's load falls on all of them alike. Sourced by bench/*/run.sh.
#
# The caller sets `work` (a scratch folder) and the array `contenders`, and defines for each
# contender NAME a function c_NAME that takes the set's names and prints one line
# "wall user sys peak_kib" for one run.

# median: the median of the numbers on standard input.
median() { sort -g | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}'; }

# run_rounds ROUNDS NAME...: runs the rounds, printing each round's wall times, and leaves the
# medians per contender in the arrays wall, cpu (user + sys) and kib (peak memory).
run_rounds() {
  local rounds=$1 c r
  shift
  : >"$work/runs.txt"
  for r in $(seq "$rounds"); do
    for c in "${contenders[@]}"; do echo "$c $(c_$c "$@")" >>"$work/runs.txt"; done
    echo "  round $r: $(awk '{print $1 " " $2 "s"}' "$work/runs.txt" | tail -n "${#contenders[@]}" | paste -sd' ')"
  done
  unset wall cpu kib
  declare -gA wall cpu kib
  for c in "${contenders[@]}"; do
    wall[$c]=$(awk -v c="$c" '$1 == c {print $2}' "$work/runs.txt" | median)
    cpu[$c]=$(awk -v c="$c" '$1 == c {print $3 + $4}' "$work/runs.txt" | median)
    kib[$c]=$(awk -v c="$c" '$1 == c {print $5}' "$work/runs.txt" | median)
  done
}
