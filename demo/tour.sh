# Sourced by scripts/demo.sh: walks through every feature of the program on
# the demo service and takes a screenshot at each stop. Pages of the demo take
# their steps from the service (the --tour switch of demo/serve.py); the
# program's own pages get keys through xdotool.

shots=""
shot_number=0

shot() {
  shot_number=$((shot_number + 1))
  local file; file=$(printf '%s/%02d-%s.png' "$shots" "$shot_number" "$1")
  import -window root "$file"
  echo "  $file  ($2)"
}

# Waits until the service has answered `path` more than `seen` times.
wait_for() {
  local path=$1 seen=${2:-0} limit=${3:-30}
  for _ in $(seq 1 $((limit * 5))); do
    local count
    count=$(control /api/requests | python3 -c 'import json,sys; p=sys.argv[1]; print(sum(1 for r in json.load(sys.stdin) if r == p))' "$path")
    [ "$count" -gt "$seen" ] && return 0
    sleep 0.2
  done
  echo "  (gave up waiting for $path)"
  return 1
}

seen() {
  control /api/requests | python3 -c 'import json,sys; p=sys.argv[1]; print(sum(1 for r in json.load(sys.stdin) if r == p))' "$1"
}

page_step() { control /api/tour "$1" >/dev/null; }

# The main window, brought to the front, for keys that GTK takes from XTEST only.
main_window() {
  local id
  id=$(xdotool search --onlyvisible --name '^Halvane$' 2>/dev/null | head -1)
  [ -n "$id" ] && xdotool windowactivate --sync "$id" 2>/dev/null || true
}

wait_window() {
  for _ in $(seq 1 "$((${2:-40} * 5))"); do
    xdotool search --name "$1" >/dev/null 2>&1 && return 0
    sleep 0.2
  done
  echo "  (no window named $1 appeared)"
  return 1
}

run_tour() {
  shots=$root/$build/screenshots
  rm -rf "$shots" && mkdir -p "$shots"
  echo
  echo "Taking the tour; screenshots:"

  wait_window '^Halvane$' 20 || true
  wait_for /favicon.ico 0 20 && sleep 1
  shot start-page "the start page probes the demo service (Opening Halvane…)"
  wait_for /login 0 20 && sleep 2
  shot sign-in "the start page handed over to the demo's sign-in page"

  page_step '{"do": "click", "selector": "#signin"}'
  wait_for /admin 0 20 && sleep 2.5
  shot home "signed in: offline pass and 500 people saved; the program's version"

  # The update is offered about 20 s after start.
  if wait_window '^Update ready$' 40; then
    sleep 1
    shot update-ready "\"Update ready\" for $next"
    xdotool windowactivate --sync "$(xdotool search --name '^Update ready$' | head -1)" 2>/dev/null || true
    local logins; logins=$(seen /login)
    xdotool key Return
    wait_for /login "$logins" 30 && sleep 3
    shot updated "\"Restart now\": Halvane $next started, back at the sign-in page"
    page_step '{"do": "click", "selector": "#signin"}'
    wait_for /admin 1 20 && sleep 2
  fi

  page_step '{"do": "go", "to": "/admin/present"}'
  wait_for /admin/present 0 && sleep 2
  page_step '{"do": "click", "selector": "button[data-kind=audience]"}'
  sleep 4
  # The output gives the keyboard back to the main window, which comes to the
  # front; on this one screen, set it aside for a moment to show the output.
  local main; main=$(xdotool search --onlyvisible --name '^Halvane$' | head -1)
  xdotool windowminimize "$main"
  sleep 1.5
  shot output-audience "the audience output, full screen (the main window set aside)"
  xdotool windowactivate --sync "$main" 2>/dev/null || true
  sleep 0.5
  page_step '{"do": "click", "selector": "#next"}'
  page_step '{"do": "click", "selector": "button[data-kind=stage]"}'
  sleep 4
  shot output-stage "the stage output, one slide on, behind the main window that keeps the keyboard"
  page_step '{"do": "click", "selector": "#closeAudience"}'
  page_step '{"do": "click", "selector": "#closeStage"}'
  sleep 2
  shot presentation "the presentation page: screens and outputs (both closed again)"

  page_step '{"do": "go", "to": "/admin/windows"}'
  wait_for /admin/windows 0 && sleep 2
  page_step '{"do": "click", "selector": "#openPopup"}'
  sleep 3
  shot popup "a popup on the demo's host; it said hello to its opener"
  for _ in 1 2 3; do
    page_step '{"do": "click", "selector": "#download"}'
    sleep 1.5
  done
  echo "  Downloads: $(cd "$downloads" 2>/dev/null && ls -m | tr -d '\n')"
  page_step '{"do": "click", "selector": "#closePopup"}'
  sleep 0.5

  # The home page's button takes the service offline, then opens the offline page.
  local homes; homes=$(seen /admin)
  page_step '{"do": "go", "to": "/admin"}'
  wait_for /admin "$homes" 20 && sleep 1.5
  page_step '{"do": "click", "selector": "#goOfflineAndOpen"}'
  sleep 3
  main_window
  xdotool type --delay 80 "jose"
  sleep 1
  shot offline-page "the service is offline: the offline check-in page with the sample congregation, searching jose"
  # The first "Check in" after the search field, then the next one.
  xdotool key Tab Return
  sleep 1.5
  xdotool key Tab Return
  sleep 1.5
  shot checked-in "two people checked in offline; the search ignores accents"

  service_online true
  sleep 16
  shot back-online "the service is back: the offline page's banner"
  homes=$(seen /admin)
  main_window
  xdotool key ctrl+shift+h
  wait_for /admin "$homes" 20 && sleep 1
  page_step '{"do": "go", "to": "/admin/attendance"}'
  wait_for /admin/attendance 0 && sleep 2
  shot attendance "the attendance page lists the queued check-ins"
  page_step '{"do": "click", "selector": "#send"}'
  sleep 2
  shot attendance-sent "sent to the service and removed from this computer"

  service_online false
  kill "$app" 2>/dev/null || true
  wait "$app" 2>/dev/null || true
  sleep 0.5
  start_program
  wait_window '^Halvane$' 20 || true
  sleep 4
  shot start-offline "started while the service is offline: the start page's offline panel"
  service_online true
  echo "Screenshots are in $shots"
}
