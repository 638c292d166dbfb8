// The player's media object. It plays no audio: it reports where the speaker is in the track
// (from the app's "state" messages) and lets time run on only while the speaker plays.
(function () {
  "use strict";

  // A visualiser reads from this; with no audio it reads silence.
  const silentAnalyser = {
    fftSize: 2048,
    frequencyBinCount: 1024,
    smoothingTimeConstant: 0,
    getByteTimeDomainData(a) { a.fill(128); },
    getByteFrequencyData(a) { a.fill(0); },
    getFloatTimeDomainData(a) { a.fill(0); },
    getFloatFrequencyData(a) { a.fill(-Infinity); },
  };


  class RemoteMedia {
    constructor() {
      this._listeners = {};
      this._positionMs = 0;
      this._sampledAt = 0;
      this._durationMs = 0;
      this._playing = false;
      this._ticker = null;
      RemoteMedia.instance = this;
    }

    on(event, callback) {
      (this._listeners[event] = this._listeners[event] || []).push(callback);
    }

    _emit(event) {
      (this._listeners[event] || []).forEach((cb) => cb());
    }

    // Where the speaker is now: the sampled position, run on from its sample time while playing,
    // never past the track's end.
    positionMs() {
      let ms = this._positionMs;
      if (this._playing) {
        ms += Math.max(0, Date.now() - this._sampledAt);
        if (this._durationMs > 0) {
          ms = Math.min(ms, this._durationMs);
        }
      }
      return ms;
    }

    // Takes the speaker's position. Time runs in the display only while the speaker plays.
    // The player's store hears of it ("timeupdate"); the displays that show the time are then
    // brought to it ("progress").
    setPosition(positionMs, sampledAt, durationMs, playing) {
      this._positionMs = positionMs;
      this._sampledAt = sampledAt;
      this._durationMs = durationMs || 0;
      this._playing = playing;
      if (this._ticker !== null) {
        clearTimeout(this._ticker);
        this._ticker = null;
      }
      if (playing) {
        this._tick();
      }
      this._emit("timeupdate");
      this._emit("progress");
    }

    // Once a second, just after the displayed second changes; nothing while not playing. Only
    // the time displays and the position bar move ("progress", webamp-adapter.js): told through
    // the store, every part of the player would look at it again and draw for each second.
    _tick() {
      const delay = 1000 - (this.positionMs() % 1000) + 5;
      this._ticker = setTimeout(() => {
        this._emit("progress");
        this._tick();
      }, delay);
    }

    // A new track is current: the player reads its length now.
    announceTrack() {
      this._emit("fileLoaded");
    }

    timeElapsed() { return this.positionMs() / 1000; }
    duration() { return this._durationMs / 1000; }

    // The transport goes to the speaker as commands (webamp-adapter.js); nothing plays here.
    play() { return Promise.resolve(); }
    pause() {}
    stop() {}
    seekToPercentComplete() {}
    loadFromUrl() { return Promise.resolve(); }
    setVolume() {}
    setBalance() {}
    setPreamp() {}
    setEqBand() {}
    disableEq() {}
    enableEq() {}
    getAnalyser() { return silentAnalyser; }
    dispose() {
      if (this._ticker !== null) {
        clearTimeout(this._ticker);
        this._ticker = null;
      }
    }
  }

  window.OmbrixRetro.RemoteMedia = RemoteMedia;
})();
