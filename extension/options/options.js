// The sites that asked to read the certificates, with the user's answer; "Retirar" forgets an
// answer, so that the site asks again.
function ask(message) {
  return new Promise((resolve) => chrome.runtime.sendMessage({ veltrano: "sites", ...message }, (answer) => {
    void chrome.runtime.lastError;
    resolve((answer && answer.sites) || {});
  }));
}

function show(sites) {
  const body = document.getElementById("sites");
  body.replaceChildren();
  const origins = Object.keys(sites).sort();
  document.getElementById("empty").hidden = origins.length > 0;
  for (const origin of origins) {
    const row = body.insertRow();
    row.insertCell().textContent = origin;
    row.insertCell().textContent = sites[origin].allowed ? "Permitido" : "Não permitido";
    const since = new Date(sites[origin].decided_at);
    row.insertCell().textContent = isNaN(since) ? "" : since.toLocaleString("pt-BR");
    const button = document.createElement("button");
    button.type = "button";
    button.textContent = "Retirar";
    button.addEventListener("click", async () => show(await ask({ withdraw: origin })));
    row.insertCell().append(button);
  }
}

ask({}).then(show);
