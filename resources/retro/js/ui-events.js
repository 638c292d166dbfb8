// What makes a frameless window usable from the page: dragging by a title bar moves the app's
// window, the context menu is the app's, the app learns the size of what is shown, and a skin
// dropped on the page goes to the app to be installed.
(function () {
  "use strict";
  const R = window.OmbrixRetro;
  const post = (m) => R.bridge.post(m);
  let lastSize = null;
  let measureQueued = false;
  // The app's cap on a skin file (RetroSkinLimits::fileBytes).
  const SKIN_MAX_BYTES = 8 * 1024 * 1024;

  function isSkinFile(file) {
    return /\.(wsz|zip)$/i.test(file.name);
  }

  function base64(buffer) {
    const bytes = new Uint8Array(buffer);
    let text = "";
    const CHUNK = 0x8000;
    for (let i = 0; i < bytes.length; i += CHUNK) {
      text += String.fromCharCode.apply(null, bytes.subarray(i, i + CHUNK));
    }
    return btoa(text);
  }

  // The unscaled size of everything shown: the player's open windows and the room list.
  function measure() {
    measureQueued = false;
    let right = 0;
    let bottom = 0;
    document.querySelectorAll("#webamp .window, #rooms-window").forEach((el) => {
      if (el.hidden || el.offsetParent === null) {
        return;
      }
      const r = el.getBoundingClientRect();
      right = Math.max(right, r.right);
      bottom = Math.max(bottom, r.bottom);
    });
    if (right <= 0 || bottom <= 0) {
      return;
    }
    const size = Math.ceil(right) + "x" + Math.ceil(bottom);
    if (size !== lastSize) {
      lastSize = size;
      post({ cmd: "resize", width: Math.ceil(right), height: Math.ceil(bottom) });
    }
  }

  function layoutChanged() {
    if (!measureQueued) {
      measureQueued = true;
      setTimeout(() => {
        R.rooms.applySkinColours();
        R.layout.place();
        measure();
      }, 0);
    }
  }

  function install() {
    // A press on a title bar (the player marks those "draggable") moves the window.
    window.addEventListener("mousedown", (e) => {
      if (e.button === 0 && e.target.classList && e.target.classList.contains("draggable")) {
        e.preventDefault();
        e.stopPropagation();
        post({ cmd: "windowDrag" });
      }
    }, true);

    window.addEventListener("contextmenu", (e) => {
      e.preventDefault();
      e.stopPropagation();
      const open = R.player.openWindows();
      post({
        cmd: "contextMenu", equalizer: open.equalizer, playlist: open.playlist,
        rooms: R.rooms.isOpen(),
      });
    }, true);

    window.addEventListener("click", (e) => {
      const t = e.target;
      if (!t.closest) {
        return;
      }
      if (t.closest("#next, .playlist-next-button")) {
        R.player.setGesture("next");
      } else if (t.closest("#previous, .playlist-previous-button")) {
        R.player.setGesture("previous");
      } else if (t.closest("#eject, .playlist-eject-button")) {
        // Nothing is opened from files here: eject offers the favourites.
        e.preventDefault();
        e.stopPropagation();
        post({ cmd: "openFavourites" });
      } else if (t.closest("#webamp #close")) {
        e.preventDefault();
        e.stopPropagation();
        post({ cmd: "close" });
      } else if (t.closest("#play, .playlist-play-button")) {
        // With nothing in the list the player would ask for files; the speaker knows better.
        const store = R.player.store();
        if (store && store.getState().playlist.trackOrder.length === 0) {
          e.preventDefault();
          e.stopPropagation();
          post({ cmd: "play" });
        }
      } else if (t.closest("a[href]")) {
        e.preventDefault();
        e.stopPropagation();
      }
    }, true);

    window.addEventListener("dragover", (e) => {
      e.preventDefault();
      e.stopPropagation();
    }, true);

    window.addEventListener("drop", (e) => {
      e.preventDefault();
      e.stopPropagation();
      const files = Array.from((e.dataTransfer && e.dataTransfer.files) || []);
      const skin = files.find(isSkinFile);
      if (!skin) {
        return;
      }
      // The app refuses a skin over its size cap: no more than one byte past the cap crosses
      // to it, so a huge file costs neither side its whole size.
      skin.slice(0, SKIN_MAX_BYTES + 1).arrayBuffer().then((buffer) => {
        post({ cmd: "addSkin", name: skin.name, data: base64(buffer) });
      });
    }, true);

    window.addEventListener("resize", layoutChanged);
  }

  R.ui = { install: install, layoutChanged: layoutChanged, measure: measure };
})();
