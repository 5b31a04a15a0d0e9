# Sourced by the bench scripts: the lines every table starts with and its rows, timed by
# command_timer ($TIMER, $ROUNDS rounds).

# The machine the figures come from: a figure means little without it.
machine() {
  model=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)
  printf 'Machine: %s cores, %s, Linux %s, load %s (1 min) at the start\n' \
    "$(getconf _NPROCESSORS_ONLN)" "${model:-$(uname -m)}" "$(uname -r)" "$(cut -d' ' -f1 /proc/loadavg)"
}

# table_head DESCRIPTION COLUMN: the description, the machine line and the header of a table
# whose programs' column is COLUMN.
table_head() {
  echo "$1"
  echo
  machine
  echo
  echo "| row | $2 | peer | ratio |"
  echo "|---|---|---|---|"
}

# timed_row LABEL A_SETUP A_COMMAND B_SETUP B_COMMAND: one line of the table, A's median,
# B's median and their ratio; A's median stays in $ROW_MS. `row` is the same unless a
# script gives its rows more to say.
timed_row() {
  label=$1; shift
  set -- $("$TIMER" "$ROUNDS" "$@")
  ROW_MS=$1
  printf '| %s | %s ms | %s ms | %s |\n' "$label" "$1" "$3" "$5"
}
row() { timed_row "$@"; }
