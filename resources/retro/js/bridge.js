// The road to the app: one "post" method on the object the app publishes over the web channel.
// Messages posted before the channel is up wait and go out in order.
(function () {
  "use strict";
  const waiting = [];
  let target = null;

  function post(message) {
    if (target) {
      target.post(message);
    } else {
      waiting.push(message);
    }
  }

  function connect() {
    if (typeof QWebChannel !== "function" || !window.qt || !qt.webChannelTransport) {
      // Opened outside the app: nothing to talk to.
      return;
    }
    new QWebChannel(qt.webChannelTransport, function (channel) {
      target = channel.objects.ombrix;
      while (waiting.length > 0) {
        target.post(waiting.shift());
      }
    });
  }

  window.OmbrixRetro = window.OmbrixRetro || {};
  window.OmbrixRetro.bridge = { post: post, connect: connect };
})();
