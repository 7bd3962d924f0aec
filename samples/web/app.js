// The sample page: detection, the certificate list, signing the chosen PDF and offering the
// signed file. Served from the repository (the client is imported as it is, no build step).
import { createClient, ErrorCode, redirectToInstall } from "../../client/src/index.js";

// Where a site sends users who lack a part; a real site names the store page and its download.
const INSTALL = {
  extension: "https://assinador.veltrano.example/extensao",
  host: "https://assinador.veltrano.example/baixar",
};

const veltrano = createClient();
const $ = (id) => document.getElementById(id);

function show(element, text, kind) {
  element.textContent = text;
  element.className = `status ${kind}`;
  element.hidden = false;
}

// Texts for the codes a person can act on; the rest show the message the host or the extension gave.
function explain(error) {
  switch (error.code) {
    case ErrorCode.EXTENSION_NOT_INSTALLED: return "A extensão Assinador veltrano não está instalada neste navegador.";
    case ErrorCode.HOST_NOT_INSTALLED: return "A extensão está instalada, mas o programa Assinador veltrano não está instalado neste computador.";
    case ErrorCode.HOST_OUTDATED: return `O Assinador veltrano instalado é antigo: ${error.message}`;
    case ErrorCode.PERMISSION_DENIED: return "Você não permitiu que este site veja os seus certificados. Retire essa resposta nas opções da extensão para ser perguntado de novo.";
    case ErrorCode.CANCELLED: return "Cancelado: nada foi assinado.";
    case ErrorCode.NO_CERTIFICATE: return "O certificado escolhido não está mais disponível. Liste os certificados de novo.";
    default: return `${error.message} (${error.code})`;
  }
}

async function detect() {
  show($("status"), "Verificando a extensão e o Assinador…", "waiting");
  $("install").hidden = true;
  try {
    const status = await veltrano.getStatus({ capabilities: [] });
    show($("status"), `Pronto: extensão ${status.extensionVersion}, Assinador ${status.hostVersion} (protocolo ${status.protocol}).`, "ok");
    $("list-button").disabled = false;
  } catch (error) {
    show($("status"), explain(error), "error");
    const missing = error.code === ErrorCode.EXTENSION_NOT_INSTALLED ? "extension"
      : error.code === ErrorCode.HOST_NOT_INSTALLED || error.code === ErrorCode.HOST_OUTDATED ? "host" : null;
    if (missing) {
      $("install").hidden = false;
      $("install-button").textContent = missing === "extension" ? "Instalar a extensão" : "Baixar o Assinador veltrano";
      $("install-button").onclick = () => redirectToInstall(INSTALL[missing]);
    }
  }
}

$("retry-button").addEventListener("click", detect);

$("list-button").addEventListener("click", async () => {
  const select = $("certificates");
  try {
    const certificates = await veltrano.listCertificates({ validAt: new Date() });
    select.replaceChildren(...certificates.map((c) => {
      const until = new Date(c.not_after).toLocaleDateString("pt-BR");
      return new Option(`${c.subject_cn} — ${c.issuer_cn} (válido até ${until})`, c.thumbprint);
    }));
    if (certificates.length === 0) select.replaceChildren(new Option("Nenhum certificado válido encontrado", ""));
    select.disabled = certificates.length === 0;
    $("sign-button").disabled = certificates.length === 0;
  } catch (error) {
    show($("result"), explain(error), "error");
  }
});

$("sign-button").addEventListener("click", async () => {
  const file = $("document").files[0];
  if (!file) {
    show($("result"), "Escolha um arquivo PDF.", "error");
    return;
  }
  $("download").hidden = true;
  show($("result"), "Aguardando a sua confirmação no Assinador veltrano…", "waiting");
  $("sign-button").disabled = true;
  try {
    const { signedPdf, signatureInfo } = await veltrano.signPdf(file, {
      thumbprint: $("certificates").value,
      name: file.name,
      appearance: $("visible").checked ? { page: -1 } : undefined,
    });
    const name = file.name.replace(/\.pdf$/i, "") + "-assinado.pdf";
    const link = $("download");
    URL.revokeObjectURL(link.href);
    link.href = URL.createObjectURL(new Blob([signedPdf], { type: "application/pdf" }));
    link.download = name;
    link.textContent = `Baixar ${name} (${signedPdf.length.toLocaleString("pt-BR")} bytes)`;
    link.hidden = false;
    show($("result"), `Assinado por ${signatureInfo.signer_cn ?? "?"}.`, "ok");
  } catch (error) {
    show($("result"), explain(error), "error");
  } finally {
    $("sign-button").disabled = false;
  }
});

detect();
