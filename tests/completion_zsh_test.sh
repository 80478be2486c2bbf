#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The zsh completion of the three commands, driven as a user meets it: an interactive zsh on a
# pseudo-terminal (zsh/zpty), compinit from an fpath holding completions/, a line typed and TAB.
# compadd is wrapped to write down the matches it is given, after zsh's own matching against
# the word (builtin compadd -A), then add them as usual: our functions and _arguments run whole.
# Usage: completion_zsh_test.sh SOURCE_DIR NODESET PARTITIONS NODEPART; exit 77 (skip) without
# zsh or its zpty module.
set -uo pipefail
dir=$1 nodeset=$2 partitions=$3 nodepart=$4
if ! command -v zsh >/dev/null || ! zsh -fc 'zmodload zsh/zpty' 2>/dev/null; then
  echo "SKIP: zsh with its zpty module is not installed (apt-get install zsh)"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '%s\n' '[Main]' 'default: rack' '[rack]' 'map: echo n1' 'list: echo r1 r2 x1' '[other]' \
  'map: echo n2' 'list: echo o1 o2' >"$work/groups.conf"
touch "$work/slurm.conf" "$work/sinfo.txt"

# Sourced by the interactive zsh: the completion system, the compadd that writes down, and TAB
# bound to a widget that completes, then marks the completion done.
cat >"$work/init.zsh" <<'EOF'
PS1='> '
fpath=($COMPLETIONS $fpath)
autoload -Uz compinit && compinit -u -D
LISTMAX=100000
# Messages (nothing to choose, only what is wanted) reach compadd as -x TEXT.
zstyle ':completion:*:descriptions' format 'message:%d'
compadd() {
  # compadd's options up to the words, as compadd reads them (-QS '' is -Q -S '').
  local -A o
  local -i i=1 k
  local w l
  while (( i <= $# )); do
    w=${@[i]}
    [[ $w == -- || $w == - || $w != -?* ]] && break
    for (( k = 2; k <= $#w; k++ )); do
      l=$w[k]
      if [[ $l == o ]]; then o[o]=${w[k+1,-1]}; break; fi
      if [[ $l == [PSpsiIWdJVXxrRDOAEFM] ]]; then
        if (( k < $#w )); then o[$l]=${w[k+1,-1]}; else (( i++ )); o[$l]=${@[i]}; fi
        break
      fi
      o[$l]=
    done
    (( i++ ))
  done
  # Calls that only ask which words match add nothing.
  if (( $+o[O] || $+o[A] || $+o[D] )); then builtin compadd "$@"; return; fi
  [[ -n ${o[x]-} ]] && print -r -- "$o[x]" >>$OUT
  local -a __matches
  builtin compadd -A __matches "$@"
  (( $#__matches )) && print -rl -- "$IPREFIX${o[P]-}${o[p]-}"${^__matches}"${o[s]-}${o[S]-}" >>$OUT
  builtin compadd "$@"
}
zle -C test-complete complete-word _main_complete
test-tab() { { zle test-complete } always { print done >>$OUT.done } }
zle -N test-tab
bindkey '^I' test-tab
EOF

# expect "WANTED" "LINE": the matches of TAB at the end of LINE, sorted, one space apart.
cat >"$work/drive.zsh" <<'EOF'
zmodload zsh/zpty
export COMPLETIONS=$1 OUT=$2/matches TERM=xterm
zpty shell zsh -f -i
zpty -w shell "source ${(q)2}/init.zsh"
integer failed=0
expect() {
  local wanted=$1 line=$2 got
  rm -f $OUT $OUT.done
  zpty -w -n shell "$line"$'\t'
  for i in {1..200}; do [[ -e $OUT.done ]] && break; sleep 0.05; done
  if [[ ! -e $OUT.done ]]; then
    # The shell is stuck in the completion: the cases after this one would not tell.
    print -r -- "FAIL: $line<TAB>: no completion within 10 s"
    exit 1
  else
    got=${(j: :)${(ou)${(f)"$(cat $OUT 2>/dev/null)"}}}
    if [[ $got != $wanted ]]; then
      print -r -- "FAIL: $line<TAB>: got '$got', wanted '$wanted'"
      failed=1
    fi
  fi
  zpty -w -n shell $'\C-u'
  while zpty -rt shell chunk; do :; done
}
source $2/cases.zsh
zpty -d shell
exit $failed
EOF

w=$work c="--groupsconf $work/groups.conf"
n=$nodeset p=$partitions
cat >"$work/cases.zsh" <<EOF
expect '--autostep=auto' '$n --autostep='
expect 'auto' '$n --autostep '
expect 'other rack' '$n $c -s '
expect '--groupsource=other' '$n $c --groupsource=o'
expect '@r1 @r2' '$n $c -f @r'
expect '@other:o1 @other:o2' '$n $c -s other -f @'
expect '@other:o1 @other:o2' '$n --groupsconf=$w/groups.conf -sother -c @'
expect '@other:o1 @other:o2' '$n $c -f @other:'
expect 'n1,@other:o1 n1,@other:o2' '$n $c -f n1,@other:o'
expect '@x1' '$n $c -f n1 -x @x'
expect '--split= message:node set' '$n --spl'
expect '--separator= --slice= --split= message:node set' '$n -f --s'
expect '$w/groups.conf' '$n --groupsconf $w/gr'
expect '--groupsconf=$w/groups.conf' '$n --groupsconf=$w/gr'
expect 'message:separator' '$n -S '
expect 'message:node set' '$n $c -f n'
expect '--format=json --format=text' '$p --format='
expect 'diff' '$p --slurm $w/slurm.conf d'
expect '$w/sinfo.txt $w/slurm.conf' '$p --slurm $w/s'
expect '$w/sinfo.txt $w/slurm.conf' '$p --topology $w/s'
expect '--werror' '$p --we'
expect 'check diff export list resolve which' '$p --layout x '
expect 'message:arguments of which' '$p --slurm x which '
expect '--layout' '$p diff --slurm $w/slurm.conf -- --la'
expect '$w/sinfo.txt $w/slurm.conf' '$p diff --slurm $w/slurm.conf -- --slurm $w/s'
expect 'message:no arguments' '$nodepart '
EOF
zsh -f "$work/drive.zsh" "$dir/completions" "$work"
