#!/bin/sh
# Started with no disc, no settings file and no file dialog program, the
# program ends in an error box on a virtual display without a window manager.
# The box must have the keyboard: Return (sent to whichever window has the
# keyboard's focus, as a key is) closes it, and the program ends with code 1.
# Its text names --disc, the settings file to make and the dialog programs.
# Arguments: program, key sender, scratch folder.
set -eu
program=$1 keys=$2 work=$3
rm -rf "$work" && mkdir -p "$work/home" && cd "$work"
cat > run.sh <<SCRIPT
#!/bin/sh
# Other windows are shown first, so that the box is not the only one there.
"$keys" --decoys "Qel: Iron Dusk" 30 Return &
keys=\$!
sleep 1
# No zenity or kdialog on PATH: the program finds no dialog to show.
HOME="$work/home" XDG_DATA_HOME= SDL_AUDIODRIVER=dummy PATH=/nonexistent "$program" > output.txt 2>&1 &
pid=\$!
wait \$keys || { kill \$pid 2>/dev/null; echo "no error box appeared (the X fonts of xfonts-base?)"; exit 1; }
for i in \$(seq 1 50); do kill -0 \$pid 2>/dev/null || break; sleep 0.1; done
if kill -0 \$pid 2>/dev/null; then kill \$pid; echo "Return did not close the box"; exit 1; fi
code=0
wait \$pid || code=\$?
echo "exit code \$code"
[ \$code -eq 1 ]
SCRIPT
chmod +x run.sh
if ! xvfb-run -a -s "-screen 0 1024x768x24" ./run.sh; then
    cat output.txt
    exit 1
fi
data="$work/home/.local/share/qel_usa"
for said in "No disc image selected." "Give one with --disc <path to .cue>, or write the line cue_usa=<path to .cue> into a new file $data/qel.ini." "To choose the disc in a file dialog, install zenity or kdialog."; do
    grep -qF "$said" output.txt || { echo "not said: $said"; cat output.txt; exit 1; }
done
echo "the error box closed with Return"
