// The room list: the groups the app sends, the focused one marked; a click focuses a group and
// the button below asks the app for its favourites menu.
(function () {
  "use strict";
  const R = window.OmbrixRetro;
  const panel = document.getElementById("rooms-window");
  const list = panel.querySelector(".rooms-list");
  let onLayout = () => {};

  function show(groups) {
    list.textContent = "";
    const items = groups.items || [];
    if (items.length === 0) {
      const li = document.createElement("li");
      li.className = "empty";
      li.textContent = "No rooms found";
      list.appendChild(li);
    }
    items.forEach((g) => {
      const li = document.createElement("li");
      li.textContent = g.name;  // text, never markup
      li.title = g.name;
      li.dataset.id = g.id;
      li.setAttribute("role", "option");
      li.classList.toggle("playing", g.playing === true);
      li.classList.toggle("focused", g.id === groups.focused);
      li.setAttribute("aria-selected", g.id === groups.focused ? "true" : "false");
      list.appendChild(li);
    });
    onLayout();
  }

  list.addEventListener("click", (e) => {
    const li = e.target.closest("li[data-id]");
    if (li) {
      R.bridge.post({ cmd: "focusGroup", id: li.dataset.id });
    }
  });
  panel.querySelector(".rooms-favourites").addEventListener("click", () => {
    R.bridge.post({ cmd: "openFavourites" });
  });

  // The skin's playlist colours, so the list matches the player.
  function applySkinColours() {
    const style = R.player.skinPlaylistStyle();
    if (!style) {
      return;
    }
    panel.style.setProperty("--rooms-bg", style.normalbg);
    panel.style.setProperty("--rooms-text", style.normal);
    panel.style.setProperty("--rooms-current", style.current);
    panel.style.setProperty("--rooms-selected-bg", style.selectedbg);
  }

  R.rooms = {
    element: panel,
    show: show,
    isOpen: () => !panel.hidden,
    setOpen(open) {
      panel.hidden = !open;
      onLayout();
    },
    toggle() { this.setOpen(panel.hidden); },
    applySkinColours: applySkinColours,
    setLayoutListener(fn) { onLayout = fn; },
  };
})();
