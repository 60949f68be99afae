#!/bin/sh
# Opens the game window on a virtual display, lets it run and closes it as a
# user would: the program must end with code 0 after the close, and the
# pictures it showed can be taken as screenshots.
# Arguments: program, closer, disc image, scratch folder, renderer option
# (--sw: the screenshot is the console picture, 320 x 240; --hw: the hardware
# renderer's window picture, 640 x 360).
set -eu
program=$1 closer=$2 disc=$3 work=$4 renderer=${5:---sw}
rm -rf "$work" && mkdir -p "$work" && cd "$work"
echo "# window test" > qel.ini
cat > run.sh <<SCRIPT
#!/bin/sh
SDL_AUDIODRIVER=dummy "$program" $renderer --disc "$disc" --width 640 --height 360 --shots shots --every 5 > output.txt 2>&1 &
pid=\$!
"$closer" "Qel: Iron Dusk (recompiled)" 30 || { kill \$pid; echo "no window appeared"; exit 1; }
code=0
wait \$pid || code=\$?
echo "exit code \$code"
exit \$code
SCRIPT
chmod +x run.sh
if xvfb-run -a -s "-screen 0 1024x768x24" ./run.sh; then
    grep -q "boot: pc=80010000" qel.log || { echo "no boot line"; cat output.txt; exit 1; }
    # the picture the window showed, taken as a screenshot at 24 bits
    size=230454
    if [ "$renderer" = "--hw" ]; then
        grep -q "hw renderer: " qel.log || { echo "no hardware renderer"; cat qel.log; exit 1; }
        size=691254
    fi
    shot=$(ls shots/w*.bmp 2>/dev/null | tail -n 1)
    [ -n "$shot" ] && [ "$(stat -c %s "$shot")" -eq $size ] || { echo "no screenshot of the window"; exit 1; }
    # and it shows something
    [ "$(tail -c +55 "$shot" | tr -d '\000' | wc -c)" -gt 0 ] || { echo "the screenshot is black"; exit 1; }
    echo "window opened and closed"
else
    cat output.txt
    exit 1
fi
