// The app's messages: window.ombrix.receive is what the app calls. Each message has a "type";
// unknown types are ignored.
(function () {
  "use strict";
  const R = window.OmbrixRetro;
  const status = { skin: "none", skinName: "", alwaysOnTop: false, scale: 1 };
  let skinRequest = 0;
  // Worn in place of a skin that cannot be read: never the player's own default look.
  const BUILT_IN_SKIN = "ombrix://skins/ombrix-classic.wsz";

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
      const shown = (outcome) => {
        if (request === skinRequest) {
          status.skin = outcome;
          document.body.classList.remove("skin-pending");
          R.ui.layoutChanged();
        }
      };
      R.player.loadSkin(m.url).then(() => shown("loaded"), (error) => {
        if (request !== skinRequest) {
          return;
        }
        console.error(String(error));
        if (m.url === BUILT_IN_SKIN) {
          shown("failed");
          return;
        }
        // "failed": the skin asked for could not be read; the built-in one is worn instead.
        R.player.loadSkin(BUILT_IN_SKIN).then(() => shown("failed"), (again) => {
          console.error(String(again));
          shown("failed");
        });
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
