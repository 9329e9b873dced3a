#!/usr/bin/env bash
# scripts/merge-tables: one header, rows in the order the shards are given, empty shards
# welcome; shards that do not fit together refused with a message naming the offending one,
# and then OUT is left as it was (absent, or with its old content) with no file left beside it.
#   merge-tables.sh SRC
set -uo pipefail
SRC="$1" KORVANE=""
. "$SRC/tests/shards/lib.sh"
merge="$SRC/scripts/merge-tables"
cd "$work"

printf 'filename,PC1,Score\na,1,-5\nb,2,-6\n' >s0.csv
printf 'filename,PC1,Score\n' >s1.csv
printf 'filename,PC1,Score\nc,3,nan\n' >s2.csv
printf 'filename,PC1,PC2,Score\nd,4,4,-1\n' >wide.csv
printf 'filename,PC1,Score\r\ne,5,-2\r\n' >crlf.csv
printf 'filename,PC1,Score\nf,6' >cut.csv
: >empty.csv

# Joined in the order given, header once, an empty shard adding nothing.
"$merge" all.csv s0.csv s1.csv s2.csv >/dev/null || fail "a good merge failed"
printf 'filename,PC1,Score\na,1,-5\nb,2,-6\nc,3,nan\n' | cmp - all.csv || fail "merged rows or order"
"$merge" rev.csv s2.csv s0.csv >/dev/null && [ "$(sed -n 2p rev.csv)" = "c,3,nan" ] \
  || fail "rows do not follow the order of the shards given"
"$merge" one.csv s1.csv >/dev/null && cmp s1.csv one.csv || fail "a single header-only shard"
[ "$(stat -c %a all.csv)" = "$(: >probe; stat -c %a probe)" ] \
  || fail "the merged table does not get the usual permissions"

# Refusals: each case is "shards | a text the message must hold".
while IFS='|' read -r shards want; do
  for prior in absent present; do
    rm -f out.csv
    [ "$prior" = present ] && echo "old table" >out.csv
    # shellcheck disable=SC2086
    msg="$("$merge" out.csv $shards 2>&1 >/dev/null)"
    rc=$?
    [ "$rc" -ne 0 ] || fail "[$shards] accepted"
    case "$msg" in *"$want"*) ;; *) fail "[$shards] message '$msg' lacks '$want'" ;; esac
    if [ "$prior" = present ]; then
      [ "$(cat out.csv)" = "old table" ] || fail "[$shards] an existing OUT was changed"
    else
      [ ! -e out.csv ] || fail "[$shards] OUT was created"
    fi
    leftovers=$(find . -name '.out.csv.*' | wc -l)
    [ "$leftovers" -eq 0 ] || fail "[$shards] a temporary file was left beside OUT"
  done
done <<'CASES'
s0.csv wide.csv s2.csv|wide.csv differs from that of s0.csv
s0.csv s2.csv wide.csv s1.csv|wide.csv differs
s0.csv crlf.csv|crlf.csv differs
s0.csv missing.csv|missing.csv
s0.csv empty.csv|empty.csv is empty
s0.csv cut.csv|cut.csv ends inside a line
CASES

# The first of several differing shards is the one named.
msg="$("$merge" out.csv s0.csv wide.csv crlf.csv 2>&1)"
case "$msg" in *crlf.csv*differs*) fail "named a later differing shard: $msg" ;; esac

# A usage error without shards, and an OUT in a directory that does not exist.
"$merge" out.csv >/dev/null 2>&1 && fail "no shards accepted"
"$merge" nodir/out.csv s0.csv >/dev/null 2>&1 && fail "an OUT in a missing directory accepted"
finish
