// The app's messages: window.ombrix.receive is what the app calls. Each message has a "type";
// unknown types are ignored.
(function () {
  "use strict";
  const R = window.OmbrixRetro;
  const status = { skin: "none", skinName: "", alwaysOnTop: false, scale: 1 };
  let skinRequest = 0;

  const handlers = {
    state(m) {
      R.player.applyState(m.group || null);
    },
    queue(m) {
      R.player.applyQueue(m);
    },
    groups(m) {
      R.rooms.show(m);
    },
    skin(m) {
      const request = ++skinRequest;
      status.skin = "loading";
      status.skinName = m.name || "";
      R.player.loadSkin(m.url).then(() => {
        if (request === skinRequest) {
          status.skin = "loaded";
          document.body.classList.remove("skin-pending");
          R.ui.layoutChanged();
        }
      }, (error) => {
        if (request === skinRequest) {
          status.skin = "failed";
          document.body.classList.remove("skin-pending");
          console.error(String(error));
        }
      });
    },
    window(m) {
      status.alwaysOnTop = m.alwaysOnTop === true;
      status.scale = m.scale;
      document.body.classList.toggle("always-on-top", status.alwaysOnTop);
    },
    toggleWindow(m) {
      if (m.id === "rooms") {
        R.rooms.toggle();
      } else if (m.id === "equalizer" || m.id === "playlist") {
        R.player.toggleWindow(m.id);
      }
    },
  };

  let ready = false;
  const early = [];

  function receive(message) {
    if (!message || typeof message.type !== "string" || !handlers.hasOwnProperty(message.type)) {
      return;
    }
    if (!ready) {
      early.push(message);
      return;
    }
    handlers[message.type](message);
  }

  // The player is on screen: messages that came meanwhile are applied in order.
  function start() {
    ready = true;
    while (early.length > 0) {
      const m = early.shift();
      handlers[m.type](m);
    }
  }

  window.ombrix = { receive: receive, status: status };
  R.protocol = { start: start };
})();
