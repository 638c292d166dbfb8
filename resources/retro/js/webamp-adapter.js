// The player on the page, driven by the speaker. What the app says ("state", "queue", "skin") is
// applied quietly; what the user does turns into commands for the app and changes nothing here
// until the app's next "state" or "queue" shows the speaker's answer.
(function () {
  "use strict";
  const R = window.OmbrixRetro;
  const post = (message) => R.bridge.post(message);

  const LAYOUT = {
    main: { position: { top: 0, left: 0 } },
    playlist: { position: { top: 116, left: 0 } },
    equalizer: { position: { top: 232, left: 0 }, closed: true },
  };
  // Index of "no visualiser" in the player's visualiser order: with no audio it has nothing to
  // draw, and an animation without audio only costs CPU.
  const NO_VISUALISER = 2;
  // Actions after which the windows may have opened, closed, moved or changed size.
  const LAYOUT_ACTIONS = new Set([
    "TOGGLE_WINDOW", "CLOSE_WINDOW", "WINDOW_SIZE_CHANGED", "TOGGLE_MAIN_SHADE_MODE",
    "TOGGLE_EQUALIZER_SHADE_MODE", "TOGGLE_PLAYLIST_SHADE_MODE", "UPDATE_WINDOW_POSITIONS",
    "TOGGLE_DOUBLESIZE_MODE", "SET_SKIN_DATA",
  ]);

  let webamp = null;
  let media = null;
  let applying = 0;
  let gesture = null;
  let pendingStop = false;
  let drag = null;
  let group = null;
  // The queue as the app last sent it, with the group it came with: after a change of group
  // its positions name entries of another queue, so no edit is made from them until the new
  // group's queue has arrived.
  let queue = { items: [], current: null, group: null };
  let positions = new Map();  // the player's track id -> 1-based queue position
  let entries = new Map();  // the player's track id -> the entry its row stands for
  let tracksKey = null;
  let nextTrackId = 1;
  let lastVolume = null;
  let onLayout = () => {};
  let skinsRead = 0;
  // The queue entry whose row shows what the speaker says plays, and that entry as the queue
  // has it (to put back when another row shows it).
  let tagged = null;
  // The row that shows what the speaker says plays, if any.
  let shown = null;

  function store() { return webamp.store; }
  function state() { return webamp.store.getState(); }
  function quietly(fn) {
    applying++;
    try { fn(); } finally { applying--; }
  }

  function queueIsCurrent() { return group !== null && queue.group === group.id; }
  function usesQueue() { return group !== null && group.usesQueue === true && queueIsCurrent(); }

  function repeatAfterToggle() {
    return group && group.repeat !== "Off" ? "Off" : "All";
  }

  // Moves for the queue that put the selected tracks where the drag left them: the tracks that
  // went down are moved last-first, those that went up first-first, so each move's positions
  // still hold when it is carried out.
  function dragMoves(before, after) {
    const moves = [];
    const moved = [];
    after.forEach((id, to) => {
      const from = before.indexOf(id);
      if (from !== to && drag.selected.has(id)) {
        moved.push({ id: id, from: from, to: to });
      }
    });
    const down = moved.filter((m) => m.to > m.from).sort((a, b) => b.from - a.from);
    const up = moved.filter((m) => m.to < m.from).sort((a, b) => a.from - b.from);
    down.concat(up).forEach((m) => {
      const from = positions.get(m.id);
      const to = positions.get(before[m.to]);
      if (from !== undefined && to !== undefined) {
        moves.push({ cmd: "queueMove", from: from, to: to });
      }
    });
    return moves;
  }

  function finishDrag() {
    if (drag === null) {
      return;
    }
    const before = drag.order;
    const after = state().playlist.trackOrder.slice();
    const moves = dragMoves(before, after);
    drag = null;
    moves.forEach(post);
    // Until the app sends the queue again, show the speaker's order.
    tracksKey = null;
    rebuildTracks();
  }

  // The user's actions, before the player's own reducers see them.
  const middleware = () => (next) => (action) => {
    if (action.type === "SET_SKIN_DATA") {
      // An archive without the main window's bitmap would put the player's own default look in
      // place of a skin: the skin worn before stays, and the load counts as failed.
      const images = action.data && action.data.skinImages;
      if (!images || !images.MAIN_WINDOW_BACKGROUND) {
        return next({ type: "LOADED" });
      }
      skinsRead++;
    }
    if (action.type === "SET_MEDIA") {
      // The player gives the current row the length of what plays; that is another track's
      // while "state" runs ahead of the "queue" that moves the current row.
      return next(Object.assign({}, action, { length: rowLength(action.id) }));
    }
    if (applying > 0) {
      return next(action);
    }
    let result;
    switch (action.type) {
      case "PLAY":
        post({ cmd: "play" });
        return undefined;
      case "PAUSE":
        post({ cmd: "pause" });
        return undefined;
      case "STOP":
        // "Remove all" sends a stop just before it clears the list: that is one clear.
        pendingStop = true;
        queueMicrotask(() => {
          if (pendingStop) {
            pendingStop = false;
            post({ cmd: "stop" });
          }
        });
        return undefined;
      case "REMOVE_ALL_TRACKS":
        pendingStop = false;
        if (usesQueue()) {
          post({ cmd: "queueClear" });
        }
        return undefined;
      case "SEEK_TO_PERCENT_COMPLETE": {
        const track = group && group.track;
        if (group && group.seekable && track && track.durationMs > 0) {
          post({ cmd: "seek", positionMs: Math.round((action.percent / 100) * track.durationMs) });
        }
        return undefined;
      }
      case "SET_VOLUME":
        if (action.volume !== lastVolume) {
          lastVolume = action.volume;
          post({ cmd: "volume", value: action.volume });
        }
        return next(action);
      case "TOGGLE_SHUFFLE":
        if (group) {
          post({ cmd: "setPlayMode", shuffle: !group.shuffle, repeat: group.repeat });
        }
        return undefined;
      case "TOGGLE_REPEAT":
        if (group) {
          post({ cmd: "setPlayMode", shuffle: group.shuffle, repeat: repeatAfterToggle() });
        }
        return undefined;
      case "PLAY_TRACK":
      case "BUFFER_TRACK":
      case "IS_STOPPED":
        if (gesture === "next" || gesture === "previous") {
          post({ cmd: gesture });
          gesture = null;
        } else if (action.id !== undefined && usesQueue() && positions.has(action.id)) {
          post({ cmd: "queuePlay", position: positions.get(action.id) });
        }
        return undefined;
      case "REMOVE_TRACKS":
        if (usesQueue()) {
          action.ids.map(Number).map((id) => positions.get(id)).filter((p) => p !== undefined)
            .sort((a, b) => b - a)
            .forEach((p) => post({ cmd: "queueRemove", position: p }));
        }
        return undefined;
      case "DRAG_SELECTED":
        if (!usesQueue()) {
          return undefined;
        }
        if (drag === null) {
          drag = {
            order: state().playlist.trackOrder.slice(),
            selected: new Set(state().playlist.selectedTracks.map(Number)),
          };
          window.addEventListener("mouseup", finishDrag, { once: true, capture: true });
        }
        return next(action);
      // The title does not scroll (the marquee is off): its stepper's four ticks a second
      // would each make every part of the player look at the store again for nothing.
      case "STEP_MARQUEE":
        if (state().display.disableMarquee) {
          return undefined;
        }
        return next(action);
      // No command stands for these: the speaker's queue is not reordered, filled or
      // visualised from here.
      case "SET_TRACK_ORDER":
      case "REVERSE_LIST":
      case "RANDOMIZE_LIST":
      case "ADD_TRACK_FROM_URL":
      case "TOGGLE_VISUALIZER_STYLE":
        return undefined;
      default:
        result = next(action);
        if (LAYOUT_ACTIONS.has(action.type)) {
          onLayout();
        }
        return result;
    }
  }

  function trackTitle(entry) {
    return entry.title || "";
  }

  // A row's length is its own track's: its entry's, else (an entry without one) the speaker's
  // while the row shows what the speaker plays, else what the row had.
  function rowLength(id) {
    const entry = entries.get(id);
    if (entry !== undefined && entry.durationMs > 0) {
      return entry.durationMs / 1000;
    }
    const t = group && group.track;
    if (id === shown && t && t.durationMs > 0) {
      return t.durationMs / 1000;
    }
    const track = state().tracks[id];
    return track ? track.duration : null;
  }

  // The list the player shows: the queue while the group plays from it, else the one thing
  // that plays now.
  function wantedTracks() {
    if (group === null) {
      return [];
    }
    if (group.usesQueue && queueIsCurrent() && queue.items.length > 0) {
      return queue.items.map((item) => ({
        position: item.position,
        title: item.title,
        artist: item.artist,
        durationMs: item.durationMs,
      }));
    }
    if (group.track) {
      return [{
        position: null,
        title: group.track.title,
        artist: group.track.artist || group.track.station,
        album: group.track.album,
        durationMs: group.track.durationMs,
      }];
    }
    return [];
  }

  function setTags(id, title, artist, album) {
    store().dispatch({
      type: "SET_MEDIA_TAGS", id: id, title: title, artist: artist || "", album: album || "",
      sampleRate: 44100, bitrate: 128000, numberOfChannels: 2,
    });
  }

  function addTrack(entry) {
    const id = nextTrackId++;
    const duration = entry.durationMs > 0 ? entry.durationMs / 1000 : null;
    store().dispatch({
      type: "ADD_TRACK_FROM_URL", id: id, url: "ombrix://app/track/" + id, duration: duration,
      defaultName: trackTitle(entry), atIndex: null,
    });
    setTags(id, trackTitle(entry), entry.artist, entry.album);
    entries.set(id, entry);
    if (entry.position !== null) {
      positions.set(id, entry.position);
    }
    return id;
  }

  function rebuildTracks() {
    const wanted = wantedTracks();
    const key = JSON.stringify(wanted);
    let ids = state().playlist.trackOrder;
    if (key !== tracksKey) {
      tracksKey = key;
      positions = new Map();
      entries = new Map();
      tagged = null;
      store().dispatch({ type: "REMOVE_ALL_TRACKS" });
      ids = wanted.map(addTrack);
    }
    // The current track: the queue's entry at the current position, or the one entry that
    // stands for what plays now (no queue, or the queue not loaded yet).
    let current = null;
    if (positions.size > 0) {
      positions.forEach((position, id) => {
        if (position === queue.current) {
          current = id;
        }
      });
    } else if (ids.length > 0) {
      current = ids[0];
    }
    if (current !== null && state().playlist.currentTrack !== current) {
      store().dispatch({ type: "BUFFER_TRACK", id: current });
    }
    // What the speaker says plays wins over the queue's entry, on the entry it is: "state" can
    // come before the "queue" of a new track, and until that queue arrives the rows stay the
    // rows of the queue the page has.
    const t = group && group.track;
    const fromQueue = positions.size > 0;
    const show = current !== null && t && (!fromQueue || t.position === queue.current) ?
      current : null;
    if (tagged !== null && tagged.id !== show) {
      setTags(tagged.id, trackTitle(tagged.entry), tagged.entry.artist, tagged.entry.album);
      tagged = null;
    }
    if (show !== null) {
      if (fromQueue && tagged === null) {
        tagged = { id: show, entry: wanted[ids.indexOf(show)] || {} };
      }
      setTags(show, t.title, t.artist || t.station, t.album);
    }
    shown = show;
    media.announceTrack();
  }

  // The running time between the app's messages, written straight into what shows it: the
  // clock, the small clocks of the playlist and of the shaded player, and the position bar. The
  // player's store holds the time of the last "state" only; whenever the player draws one of
  // these from it (a new message, the time mode switched, a window opened or shaded), this runs
  // again right after and puts the running time back.
  const digitIds = ["minute-first-digit", "minute-second-digit", "second-first-digit",
    "second-second-digit"];

  function timeDigits(seconds) {
    const minutes = Math.floor(seconds / 60);
    const rest = seconds % 60;
    return [Math.floor(minutes / 10), Math.floor(minutes % 10), Math.floor(rest / 10),
      Math.floor(rest % 10)].map(String);
  }

  function setClass(el, name) {
    if (el !== null && el.className !== name) {
      el.className = name;
    }
  }

  function paintProgress() {
    progressQueued = false;
    if (webamp === null || media === null) {
      return;
    }
    const s = state();
    const elapsed = media.timeElapsed();
    const current = s.playlist.currentTrack;
    const track = current !== null && current !== undefined ? s.tracks[current] : null;
    // The time is the speaker's: so is the length it is shown against, also while the current
    // row is still the one before.
    const duration = media.duration() > 0 ? media.duration() : track ? track.duration : null;
    const remaining = s.media.timeMode === "REMAINING";
    // The clock, as the player draws it: no length counts as 0.
    const clock = timeDigits(remaining ? (duration || 0) - elapsed : elapsed);
    digitIds.forEach((id, i) => setClass(document.getElementById(id), "digit digit-" + clock[i]));
    // The small clocks: a minus sign, then the four digits; blank when stopped or no length.
    if (s.media.status !== "STOPPED" && duration !== null && duration !== undefined) {
      const small = [remaining ? "-" : " "].concat(
        timeDigits(remaining ? duration - elapsed : elapsed));
      document.querySelectorAll(".mini-time").forEach((el) => {
        const chars = el.querySelectorAll(".character:not(.background-character)");
        small.forEach((c, i) => {
          const span = chars[i];
          if (span !== undefined && span.textContent !== c) {
            span.textContent = c;
            span.className = " character character-" + c.charCodeAt(0);
          }
        });
      });
    }
    // The position bar, unless the user holds it.
    const bar = document.getElementById("position");
    if (bar !== null && s.userInput.focus !== "position") {
      const position = duration ? (Math.floor(elapsed) / duration) * 100 : 0;
      // The bar keeps whole steps: it is written only when it would show another one.
      if (Math.abs(Number(bar.value) - position) >= 0.5) {
        bar.value = String(position);
      }
      setClass(bar, position <= 33 ? "left" : position >= 66 ? "right" : "");
    }
  }

  // After the current task's own work, the player's drawing included.
  let progressQueued = false;
  function queueProgress() {
    if (!progressQueued) {
      progressQueued = true;
      queueMicrotask(paintProgress);
    }
  }

  // The paused clock's blink: two class changes a second, only while paused.
  let blinkTimer = null;
  function setBlinking(on) {
    if (on && blinkTimer === null) {
      blinkTimer = setInterval(() => document.body.classList.toggle("blink-off"), 1000);
    } else if (!on && blinkTimer !== null) {
      clearInterval(blinkTimer);
      blinkTimer = null;
      document.body.classList.remove("blink-off");
    }
  }

  function applyTransport(g) {
    const status = state().media.status;
    const working = g !== null && g.transport === "Transitioning";
    if (g !== null && (g.transport === "Playing" || working)) {
      if (status !== "PLAYING") {
        store().dispatch({ type: "IS_PLAYING" });
      }
    } else if (g !== null && g.transport === "PausedPlayback") {
      if (status !== "PAUSED") {
        store().dispatch({ type: "PAUSE" });
      }
    } else if (status !== "STOPPED") {
      store().dispatch({ type: "STOP" });
    }
    store().dispatch({ type: working ? "START_WORKING" : "STOP_WORKING" });
    setBlinking(g !== null && g.transport === "PausedPlayback");
  }

  function applyState(g) {
    group = g;
    quietly(() => {
      if (g !== null) {
        const m = state().media;
        if (m.shuffle !== g.shuffle) {
          store().dispatch({ type: "TOGGLE_SHUFFLE" });
        }
        if (m.repeat !== (g.repeat !== "Off")) {
          store().dispatch({ type: "TOGGLE_REPEAT" });
        }
        if (m.volume !== g.volume) {
          store().dispatch({ type: "SET_VOLUME", volume: g.volume });
        }
        lastVolume = g.volume;
      }
      const track = g && g.track;
      media.setPosition(g ? g.positionMs : 0, g ? g.sampledAt : Date.now(),
        track && track.durationMs ? track.durationMs : 0, g !== null && g.transport === "Playing");
      rebuildTracks();
      applyTransport(g);
    });
  }

  function applyQueue(q) {
    queue = {
      items: q.items || [], current: q.current === undefined ? null : q.current,
      group: group !== null ? group.id : null,
    };
    if (drag !== null) {
      return;
    }
    quietly(rebuildTracks);
  }

  // Loads a skin archive: read with XMLHttpRequest (the engine cannot fetch() our scheme) and
  // handed to the player as a Blob URL. Resolves once the player has the skin.
  function loadSkin(url) {
    return new Promise((resolve, reject) => {
      const xhr = new XMLHttpRequest();
      xhr.open("GET", url);
      xhr.responseType = "blob";
      xhr.onload = () => {
        if (xhr.status !== 0 && xhr.status !== 200) {
          reject(new Error("skin " + url + ": status " + xhr.status));
          return;
        }
        const blobUrl = URL.createObjectURL(xhr.response);
        const read = skinsRead;
        webamp.setSkinFromUrl(blobUrl);
        webamp.skinIsLoaded().then(() => {
          URL.revokeObjectURL(blobUrl);
          // The player reports a skin it could not read as loaded too, keeping the one before.
          if (skinsRead === read) {
            reject(new Error("skin " + url + " could not be read"));
          } else {
            resolve();
          }
        }, reject);
      };
      xhr.onerror = () => reject(new Error("skin " + url + " could not be read"));
      xhr.send();
    });
  }

  function openWindows() {
    const windows = state().windows.genWindows;
    return {
      equalizer: !!(windows.equalizer && windows.equalizer.open),
      playlist: !!(windows.playlist && windows.playlist.open),
    };
  }

  function toggleWindow(id) {
    store().dispatch({ type: "TOGGLE_WINDOW", windowId: id });
  }

  // Creates the player in `node`; resolves once it is on screen.
  function create(node, layoutChanged) {
    onLayout = layoutChanged;
    webamp = new Webamp({
      windowLayout: LAYOUT,
      enableHotkeys: false,
      __customMediaClass: R.RemoteMedia,
      __customMiddlewares: [middleware],
      __initialState: { display: { visualizerStyle: NO_VISUALISER, disableMarquee: true } },
    });
    media = R.RemoteMedia.instance;
    media.on("progress", queueProgress);
    return webamp.renderInto(node).then(() => {
      // Listening after the player's own components, the paint is queued after their drawing.
      webamp.store.subscribe(queueProgress);
    });
  }

  // Called by ui-events.js while the player handles a click on a next or previous button.
  function setGesture(name) {
    gesture = name;
    setTimeout(() => { gesture = null; }, 0);
  }

  R.player = {
    create: create,
    applyState: applyState,
    applyQueue: applyQueue,
    loadSkin: loadSkin,
    openWindows: openWindows,
    toggleWindow: toggleWindow,
    setGesture: setGesture,
    store: () => webamp && webamp.store,
    skinPlaylistStyle: () => webamp && state().display.skinPlaylistStyle,
  };
})();
