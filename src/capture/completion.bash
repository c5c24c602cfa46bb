# bash completion for jbmpattern-capture: its options, and file names for
# the capture and after -o.
_jbmpattern_capture() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
  COMPREPLY=()
  case $prev in
    -o | --output | --sender)
      compopt -o filenames 2>/dev/null
      mapfile -t COMPREPLY < <(compgen -f -- "$cur")
      return
      ;;
    -S | --ssrc | -P | --port | --stream | -r | --clock-rate | --base)
      return  # numbers
      ;;
  esac
  if [[ $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W '--list -S --ssrc -P --port --stream -r --clock-rate --base
      --skew --sender -o --output -h -? --help -V --version' -- "$cur")
    return
  fi
  compopt -o filenames 2>/dev/null
  mapfile -t COMPREPLY < <(compgen -f -- "$cur")
}
complete -F _jbmpattern_capture jbmpattern-capture
