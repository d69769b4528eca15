# Sourced by the README's tests: the two commands of the README's first block, as written
# there, into first_command and second_command.
readme_commands() {
  local readme=$1 lines=()
  mapfile -t lines < <(awk '/^```sh$/ { inside = 1; next } inside && /^```/ { exit }
                            inside { sub(/[ \t]*#.*$/, ""); if (length) print }' "$readme")
  if [ ${#lines[@]} -ne 2 ]; then
    echo "$readme: the first block should hold two commands, it holds ${#lines[@]}" >&2
    return 1
  fi
  first_command=${lines[0]}
  second_command=${lines[1]}
}

# The worked example typed into the program that COMMAND starts in a tmux session (server
# SOCKET) on an 80 x 25 terminal: 10, the default markup, 7% tax, not on sale, no more. Waits
# for the opening screen (up to TIMEOUT seconds: the command may install and build first),
# then for each screen the answers bring; checks that the results read 13.30, 0.93 and 14.23
# and that the program ends with status 0.
worked_example() {
  local socket=$1 timeout=$2 command=$3 status_file
  status_file=$(mktemp -u)
  tmux -L "$socket" new-session -d -x 80 -y 25 -s readme \
    "$command; echo \$? >$status_file.new; mv $status_file.new $status_file"
  local ok=0
  if screen_shows "$socket" "Hit <return> to continue" "$timeout"; then
    keys "$socket" "" 10 "" 7
    if screen_shows "$socket" "on sale" 60; then
      local screen amount
      screen=$(tmux -L "$socket" capture-pane -p -t readme)
      for amount in 13.30 0.93 14.23; do
        grep -qF "$amount" <<<"$screen" || ok=1
      done
      [ $ok -eq 0 ] || { echo "the worked example does not read 13.30, 0.93, 14.23:" >&2; echo "$screen" >&2; }
      keys "$socket" n
      screen_shows "$socket" "Another Calculation" 60 || ok=1
      keys "$socket" n
    else
      ok=1
    fi
  else
    ok=1
  fi
  # The program's end: its status in the file, looked for five times a second.
  local deadline=$((SECONDS + 60))
  until [ -f "$status_file" ] || [ $SECONDS -ge $deadline ]; do sleep 0.2; done
  if [ ! -f "$status_file" ]; then
    echo "the program did not end" >&2
    ok=1
  elif [ "$(cat "$status_file")" != 0 ]; then
    echo "the program ended with status $(cat "$status_file")" >&2
    ok=1
  fi
  tmux -L "$socket" kill-server 2>/dev/null || true
  rm -f "$status_file"
  return $ok
}

# Types each answer and Enter.
keys() {
  local socket=$1 answer
  shift
  for answer in "$@"; do
    [ -z "$answer" ] || tmux -L "$socket" send-keys -t readme -l "$answer"
    tmux -L "$socket" send-keys -t readme Enter
  done
}

# Waits until the screen shows TEXT, looking again five times a second, for up to SECONDS.
screen_shows() {
  local socket=$1 text=$2 deadline=$((SECONDS + $3))
  until tmux -L "$socket" capture-pane -p -t readme 2>/dev/null | grep -qF -- "$text"; do
    if [ $SECONDS -ge $deadline ]; then
      echo "the screen never showed '$text'; it shows:" >&2
      tmux -L "$socket" capture-pane -p -t readme >&2 || true
      return 1
    fi
    sleep 0.2
  done
}
