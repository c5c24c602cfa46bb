# bash completion for jbmpattern-impair: its options, file names for the
# capture and after -i and -o, keep or drop after --others.
_jbmpattern_impair() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
  COMPREPLY=()
  case $prev in
    -i | --profile | -o | --output)
      compopt -o filenames 2>/dev/null
      mapfile -t COMPREPLY < <(compgen -f -- "$cur")
      return
      ;;
    --others)
      mapfile -t COMPREPLY < <(compgen -W 'keep drop' -- "$cur")
      return
      ;;
    -s | --shift | -S | --ssrc | -P | --port | --stream | -r | --clock-rate)
      return  # numbers
      ;;
  esac
  if [[ $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W '-i --profile -s --shift -S --ssrc -P --port --stream -r
      --clock-rate --others -o --output -h -? --help -V --version' -- "$cur")
    return
  fi
  compopt -o filenames 2>/dev/null
  mapfile -t COMPREPLY < <(compgen -f -- "$cur")
}
complete -F _jbmpattern_impair jbmpattern-impair
