# bash completion for jbmpattern-synth: its options, the distributions,
# and a file name after -o.
_jbmpattern_synth() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
  COMPREPLY=()
  case $prev in
    -o | --output | --table)
      compopt -o filenames 2>/dev/null
      mapfile -t COMPREPLY < <(compgen -f -- "$cur")
      return
      ;;
    --distribution)
      mapfile -t COMPREPLY < <(compgen -W 'uniform normal pareto paretonormal' -- "$cur")
      return
      ;;
    -n | --count | --seed | -t | --interval | --loss | --gilbert | --markov | --burst | \
      --base | --jitter | --correlation | --spikes | --guard | --items)
      return  # numbers
      ;;
  esac
  mapfile -t COMPREPLY < <(compgen -W '-n --count --seed -o --output -t --interval --loss
    --gilbert --markov --burst --base --jitter --distribution --table --correlation --spikes
    --fifo --exact --guard --items -h -? --help -V --version' \
    -- "$cur")
}
complete -F _jbmpattern_synth jbmpattern-synth
