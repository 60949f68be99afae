#!/bin/sh
# Opens the game window on a virtual display, lets it run and closes it as a
# user would: the program must end with code 0 after the close, and the
# pictures it showed can be taken as screenshots.
# Arguments: program, closer, disc image, scratch folder, renderer option
# (--sw: the screenshot is the console picture, 320 x 240; --hw: the hardware
# renderer's window picture, 640 x 360, with the display aspect set to 4:3 so
# that the picture stands between black bars 80 pixels wide).
set -eu
program=$1 closer=$2 disc=$3 work=$4 renderer=${5:---sw}
options=$renderer
[ "$renderer" = "--hw" ] && options="--hw --aspect 4:3"
rm -rf "$work" && mkdir -p "$work" && cd "$work"
echo "# window test" > qel.ini
cat > run.sh <<SCRIPT
#!/bin/sh
SDL_AUDIODRIVER=dummy "$program" $options --disc "$disc" --width 640 --height 360 --shots shots --every 5 > output.txt 2>&1 &
pid=\$!
# Closed once it has shown a few pictures (a loaded machine may take a while).
for i in \$(seq 1 600); do
    [ -n "\$(ls shots 2>/dev/null | sed -n 2p)" ] && break
    kill -0 \$pid 2>/dev/null || break
    sleep 0.1
done
"$closer" "Qel: Iron Dusk (recompiled)" 30 0 || { kill \$pid; echo "no window appeared"; exit 1; }
code=0
wait \$pid || code=\$?
echo "exit code \$code"
exit \$code
SCRIPT
chmod +x run.sh
if xvfb-run -a -s "-screen 0 1024x768x24" ./run.sh; then
    grep -q "boot: pc=80010008" qel.log || { echo "no boot line"; cat output.txt; exit 1; }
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
    if [ "$renderer" = "--hw" ]; then
        # Each file row is 1920 bytes: the 240 bytes of either bar are black,
        # the picture between them is not.
        bars=0 picture=0
        for row in 0 90 180 270 359; do
            at=$((54 + row * 1920))
            left=$(tail -c +$((at + 1)) "$shot" | head -c 240 | tr -d '\000' | wc -c)
            right=$(tail -c +$((at + 1681)) "$shot" | head -c 240 | tr -d '\000' | wc -c)
            middle=$(tail -c +$((at + 241)) "$shot" | head -c 1440 | tr -d '\000' | wc -c)
            bars=$((bars + left + right))
            picture=$((picture + middle))
        done
        [ $bars -eq 0 ] && [ $picture -gt 0 ] || { echo "no black bars beside the 4:3 picture"; exit 1; }
    fi
    echo "window opened and closed"
else
    cat output.txt
    exit 1
fi
