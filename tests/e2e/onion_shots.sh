# Shots of the video window for the onion checks, after xvfb_session.sh; $video names the
# window. The scene's time, frame number and clock at the top change with every frame, and the
# clock's hand sweeps through pixels that no live shot may have caught it in: the shots leave
# them out. Sourced.
shot() {
    sleep 0.5
    import -window "$video" "$work/$1.png"
    mogrify -gravity south -crop 100%x62%+0+0 +repage "$work/$1.png"
}
moved() { # pixels that differ between two shots
    local n
    n=$(compare -metric AE "$work/$1.png" "$work/$2.png" null: 2>&1 || true)
    echo "${n%% *}"
}
