// Start: the player on screen, the room list under it, and "ready" to the app.
(function () {
  "use strict";
  const R = window.OmbrixRetro;

  // The room list sits under the lowest open window of the player.
  R.layout = {
    place() {
      let bottom = 0;
      document.querySelectorAll("#webamp .window").forEach((el) => {
        if (el.offsetParent !== null) {
          bottom = Math.max(bottom, el.getBoundingClientRect().bottom);
        }
      });
      R.rooms.element.style.top = Math.ceil(bottom) + "px";
    },
  };

  R.bridge.connect();
  R.ui.install();
  R.rooms.setLayoutListener(R.ui.layoutChanged);
  R.rooms.show({ items: [], focused: null });
  R.player.create(document.getElementById("stage"), R.ui.layoutChanged).then(() => {
    R.rooms.setOpen(true);
    R.protocol.start();
    R.ui.layoutChanged();
    R.bridge.post({ cmd: "ready" });
  }, (error) => {
    console.error("The player could not start: " + error);
  });
})();
