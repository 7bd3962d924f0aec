// The extension's own question to the user: may this site read the certificates? The origin
// shown is the one the background read from the browser's sender record; the answer goes back
// with the background's one-time token.
const parameters = new URLSearchParams(location.search);
const token = parameters.get("token") || "";
document.getElementById("origin").textContent = parameters.get("origin") || "";

function answer(allow) {
  chrome.runtime.sendMessage({ veltrano: "permission-answer", token, allow }, () => {
    void chrome.runtime.lastError;
    window.close();
  });
}

document.getElementById("allow").addEventListener("click", () => answer(true));
document.getElementById("deny").addEventListener("click", () => answer(false));
// A stray Enter chooses nothing: no button is focused at first.
