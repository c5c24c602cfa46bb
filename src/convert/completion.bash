# bash completion for jbmpattern-convert: its options, the forms after -I
# and -O, and file names for IN and OUT.
_jbmpattern_convert() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
  COMPREPLY=()
  case $prev in
    --frames) return ;;  # a number
    -I | --from | -O | --to)
      mapfile -t COMPREPLY < <(compgen -W 'text byte word bit' -- "$cur")
      return
      ;;
  esac
  if [[ $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W '-I --from -O --to --big-endian --frames --stats -h -? --help
      -V --version' -- "$cur")
    return
  fi
  compopt -o filenames 2>/dev/null
  mapfile -t COMPREPLY < <(compgen -f -- "$cur")
}
complete -F _jbmpattern_convert jbmpattern-convert
