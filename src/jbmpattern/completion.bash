# bash completion for jbmpattern: its options, file names after -i and -o,
# the codecs after --quality.
_jbmpattern() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
  COMPREPLY=()
  case $prev in
    -i | -o)
      compopt -o filenames 2>/dev/null
      mapfile -t COMPREPLY < <(compgen -f -- "$cur")
      return
      ;;
    -f)
      mapfile -t COMPREPLY < <(compgen -W '1 2' -- "$cur")
      return
      ;;
    --quality)
      mapfile -t COMPREPLY < <(compgen -W 'g711 g711plc g729a g7231' -- "$cur")
      return
      ;;
    -l | -d | -L | -s) return ;;  # a number
  esac
  mapfile -t COMPREPLY < <(compgen -W '-i -o -l -d -L -s -f -b -? --quality' -- "$cur")
}
complete -F _jbmpattern jbmpattern
