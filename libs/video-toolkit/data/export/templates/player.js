// Plays the files of each export one after the other: every video element lists its files in the hidden
// list that follows its own content. A video that cannot be played shows the message that follows it
// instead of an empty player. window.playerState reports what each element does, for checks.
"use strict";
(function () {
    const state = [];
    window.playerState = state;
    // File names are text: characters such as '#', '%' or '?' belong to the name, not to the address.
    const addressOf = function (path) {
        return path.split("/").map(encodeURIComponent).join("/");
    };
    document.querySelectorAll("video.exportVideo").forEach(function (video, index) {
        const files = Array.from(video.querySelectorAll("ul > li")).map(function (li) {
            return li.textContent.trim();
        });
        const entry = { files: files, current: 0, loaded: false, ended: false, error: null };
        state[index] = entry;
        if (files.length === 0) {
            return;
        }
        const message = video.parentElement ? video.parentElement.querySelector(".videoError") : null;
        video.addEventListener("loadeddata", function () { entry.loaded = true; });
        video.addEventListener("error", function () {
            entry.error = video.error ? video.error.code : -1;
            if (message) {
                message.hidden = false;
                video.hidden = true;
            }
        });
        video.addEventListener("ended", function () {
            if (entry.current + 1 < files.length) {
                entry.current += 1;
                video.src = addressOf(files[entry.current]);
                video.play();
            } else {
                entry.ended = true;
            }
        });
        video.src = addressOf(files[0]);
    });
})();
