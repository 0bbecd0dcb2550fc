#!/bin/sh
# Writes the integration tests' media into the folder given: six seconds of
# GStreamer's test picture and tone in each format that a church plays.
#   clip.mp4   H.264 video, AAC sound      clip.webm  VP8 video, Opus sound
#   clip.mp3   MP3 sound                   clip.wav   PCM sound
# Needs gst-launch-1.0 with x264enc (gstreamer1.0-plugins-ugly) and avenc_aac
# (gstreamer1.0-libav); scripts/deps.sh --tests installs them.
set -eu
out=$1
mkdir -p "$out"
picture="videotestsrc num-buffers=150 pattern=ball ! video/x-raw,width=320,height=180,framerate=25/1"
tone() { echo "audiotestsrc num-buffers=$1 ! audio/x-raw,rate=$2,channels=2"; }
# Each file is written beside its place and moved there whole, so that an
# interrupted build leaves no half file that looks made.
make() {
  name=$1; shift
  gst-launch-1.0 -q "$@" >/dev/null
  mv "$out/.$name" "$out/$name"
}
make clip.mp4 $picture ! x264enc speed-preset=ultrafast bitrate=200 ! mp4mux name=m faststart=true ! \
  filesink location="$out/.clip.mp4" $(tone 260 44100) ! avenc_aac ! aacparse ! m.
make clip.webm $picture ! vp8enc deadline=1 target-bitrate=200000 ! webmmux name=m ! \
  filesink location="$out/.clip.webm" $(tone 290 48000) ! opusenc ! m.
make clip.mp3 $(tone 260 44100) ! lamemp3enc ! filesink location="$out/.clip.mp3"
make clip.wav $(tone 130 22050) ! wavenc ! filesink location="$out/.clip.wav"
