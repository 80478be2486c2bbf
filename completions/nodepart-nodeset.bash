# SPDX-License-Identifier: MIT
# bash completion for nodepart-nodeset: options, their fixed values, group sources and, after @,
# group names, both asked of the command itself with the line's --groupsconf and -s.
_nodepart_nodeset() {
  local cword=$COMP_CWORD cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
  # bash splits --opt=value and @source:group at '=' and ':' (COMP_WORDBREAKS): join them back.
  local prefix=""
  if [[ $cur == "=" || $cur == ":" ]]; then
    prefix=$cur cur="" prev=${COMP_WORDS[cword - 1]}
  elif [[ $prev == "=" || $prev == ":" ]]; then
    prefix=$prev prev=${COMP_WORDS[cword - 2]}
  fi
  local -a conf=() source=()
  local i
  for ((i = 1; i < cword; i++)); do
    case ${COMP_WORDS[i]} in
      --groupsconf) [[ ${COMP_WORDS[i + 1]} == "=" ]] && conf=(--groupsconf "${COMP_WORDS[i + 2]}") ||
        conf=(--groupsconf "${COMP_WORDS[i + 1]}") ;;
      -s | --groupsource) [[ ${COMP_WORDS[i + 1]} == "=" ]] && source=(-s "${COMP_WORDS[i + 2]}") ||
        source=(-s "${COMP_WORDS[i + 1]}") ;;
    esac
  done
  local command=${COMP_WORDS[0]}
  if [[ $prefix == ":" && $prev == @* ]]; then
    # @source:group: the groups of that source, without the "@source:" bash keeps.
    local src=${prev#@}
    COMPREPLY=($(compgen -W "$("$command" "${conf[@]}" -s "$src" -l 2>/dev/null |
      sed -n "s/^@$src://p")" -- "$cur"))
    return
  fi
  case $prev in
    -s | --groupsource)
      COMPREPLY=($(compgen -W "$("$command" "${conf[@]}" --list-sources 2>/dev/null |
        sed 's/ (default)$//')" -- "$cur"))
      return ;;
    --groupsconf) compopt -o filenames 2>/dev/null; COMPREPLY=($(compgen -f -- "$cur")); return ;;
    --autostep) COMPREPLY=($(compgen -W "auto" -- "$cur")); return ;;
    -S | --separator | -O | --output-format | -I | --slice | --split | --axis | --pick | -x | \
      --exclude | -i | --intersection | -X | --xor)
      [[ $cur == @* ]] || return ;;
  esac
  if [[ $cur == @* ]]; then
    COMPREPLY=($(compgen -W "$("$command" "${conf[@]}" "${source[@]}" -l 2>/dev/null)" -- "$cur"))
  elif [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "-e --expand -f --fold -c --count -l --list -L --list-all -r
      --regroup --list-sources --groupsources -x --exclude= -i --intersection= -X --xor=
      -s --groupsource= --groupsconf= -a --all -G --groupbase -S --separator= -O
      --output-format= --autostep= -R --rangeset -I --slice= --split= --contiguous --axis=
      --pick= -d --debug -q --quiet -h --help --version" -- "$cur"))
    [[ ${COMPREPLY[0]-} == *= ]] && compopt -o nospace 2>/dev/null
  fi
  return 0
}
complete -F _nodepart_nodeset nodepart-nodeset
