// getStatus: the host's answer, with the extension's own version beside it, also when the host
// could not be reached: the page then knows that the extension is there and which one it is.
export function statusActions({ host, extensionVersion }) {
  return {
    async getStatus(request) {
      const answer = await host.send(request);
      return { ...answer, extension_version: extensionVersion };
    },
  };
}
