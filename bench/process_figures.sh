# Sourced by the bench scripts that run the app and weigh it: the median of
# numbers on standard input, a process and everything it started, and the
# PSS of that whole tree.

# median: of the numbers on standard input, one a line.
median() { sort -n | awk '{v[NR]=$1} END {print (NR%2 ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2)}'; }

# descendants PID: the process and every process under it, WebKit's web and
# network processes, bubblewrap and its D-Bus proxies among them.
descendants() {
  echo "$1"
  local child
  for child in $(cat /proc/"$1"/task/*/children 2>/dev/null); do descendants "$child"; done
}

# pss_mb PID: the PSS of the process and its descendants, in MB. PSS splits
# shared pages among every process that maps them, so the tree's sum counts
# each page once.
pss_mb() {
  local total=0 pid kb
  for pid in $(descendants "$1"); do
    kb=$(awk '/^Pss:/ {print $2}' /proc/"$pid"/smaps_rollup 2>/dev/null || true)
    total=$((total + ${kb:-0}))
  done
  echo $((total / 1024))
}
