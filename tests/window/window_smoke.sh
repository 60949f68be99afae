#!/bin/sh
# Opens the game window on a virtual display, lets it run and closes it as a
# user would: the program must end with code 0 after the close, and the
# pictures it showed can be taken as screenshots.
# Arguments: program, closer, disc image, scratch folder.
set -eu
program=$1 closer=$2 disc=$3 work=$4
rm -rf "$work" && mkdir -p "$work" && cd "$work"
echo "# window test" > qel.ini
cat > run.sh <<SCRIPT
#!/bin/sh
SDL_AUDIODRIVER=dummy "$program" --disc "$disc" --width 640 --height 360 --shots shots --every 5 > output.txt 2>&1 &
pid=\$!
# close only once the window has shown a picture (slow under a loaded machine)
tries=0
while [ -z "\$(ls shots/w*.bmp 2>/dev/null)" ] && [ \$tries -lt 600 ]; do sleep 0.1; tries=\$((tries + 1)); done
"$closer" "Qel: Iron Dusk (recompiled)" 30 || { kill \$pid; echo "no window appeared"; exit 1; }
code=0
wait \$pid || code=\$?
echo "exit code \$code"
exit \$code
SCRIPT
chmod +x run.sh
if xvfb-run -a -s "-screen 0 1024x768x24" ./run.sh; then
    grep -q "boot: pc=80010000" qel.log || { echo "no boot line"; cat output.txt; exit 1; }
    # the picture the window showed, taken as a screenshot: 320 x 240 at 24 bits
    shot=$(ls shots/w*.bmp 2>/dev/null | head -n 1)
    [ -n "$shot" ] && [ "$(stat -c %s "$shot")" -eq 230454 ] || { echo "no screenshot of the window"; exit 1; }
    echo "window opened and closed"
else
    cat output.txt
    exit 1
fi
