# SPDX-License-Identifier: MIT
# bash completion for nodepart-partitions: its sources and options, file names where a file is
# taken, the commands, and the fixed values of --format.
_nodepart_partitions() {
  local cword=$COMP_CWORD cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
  # bash splits --opt=value at '=' (COMP_WORDBREAKS): take the option before it.
  if [[ $cur == "=" ]]; then
    cur="" prev=${COMP_WORDS[cword - 1]}
  elif [[ $prev == "=" ]]; then
    prev=${COMP_WORDS[cword - 2]}
  fi
  case $prev in
    --slurm | --layout | --groups | --topology)
      compopt -o filenames 2>/dev/null; COMPREPLY=($(compgen -f -- "$cur")); return ;;
    --format) COMPREPLY=($(compgen -W "json text" -- "$cur")); return ;;
  esac
  local i
  for ((i = 1; i < cword; i++)); do
    case ${COMP_WORDS[i]} in
      check | export | list | which | resolve | diff) return 0 ;;  # the command's own arguments
    esac
  done
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "--slurm --layout --groups --topology --format= --werror
      --allow-overlap --allow-overlap= -h --help -V --version" -- "$cur"))
    [[ ${COMPREPLY[0]-} == *= ]] && compopt -o nospace 2>/dev/null
  else
    COMPREPLY=($(compgen -W "check export list which resolve diff" -- "$cur"))
  fi
  return 0
}
complete -F _nodepart_partitions nodepart-partitions
