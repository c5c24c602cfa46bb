# bash completion for jbmpattern-stats: its options, and file names after
# -i, -p, -T and --timeline and as operands, the codecs after --quality.
_jbmpattern_stats() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
  COMPREPLY=()
  case $prev in
    -i | -p | -T | --delay-table | --timeline)
      compopt -o filenames 2>/dev/null
      mapfile -t COMPREPLY < <(compgen -f -- "$cur")
      return
      ;;
    -L | -s | -x | -d | -l | -t) return ;;  # a number
    --quality)
      mapfile -t COMPREPLY < <(compgen -W 'g711 g711plc g729a g7231' -- "$cur")
      return
      ;;
  esac
  if [[ $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W '-i -L -s -p -x -d -T --delay-table --model --timeline -l -t
      --quality -h -? --help -V --version' -- "$cur")
    return
  fi
  # Profiles as operands.
  compopt -o filenames 2>/dev/null
  mapfile -t COMPREPLY < <(compgen -f -- "$cur")
}
complete -F _jbmpattern_stats jbmpattern-stats
