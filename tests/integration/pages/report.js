// Tells the test what the page saw. Synchronous, so nothing is lost when the page navigates right after.
function report(kind, data) {
  var request = new XMLHttpRequest();
  request.open('POST', '/report', false);
  request.send(JSON.stringify(Object.assign({kind: kind}, data || {})));
}
function bridgeNames() {
  if (typeof window.QVPollDocument === 'undefined') return null;
  return Object.keys(window.QVPollDocument).filter(function (k) {
    return typeof window.QVPollDocument[k] === 'function';
  }).sort();
}
// Waits until the test has looked at the window (the test releases the name).
function waitFor(name) {
  var request = new XMLHttpRequest();
  request.open('GET', '/wait?name=' + encodeURIComponent(name), false);
  request.send();
}
function frameOf(json) { return json ? JSON.parse(json) : null; }
