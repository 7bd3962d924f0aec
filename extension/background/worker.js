// The service worker (Chromium) or background script (Firefox). config.js is written by
// build.mjs with the native host's name of this build.
import { NATIVE_HOST_NAME } from "./config.js";
import { createBackground } from "./background.js";

const background = createBackground(chrome, { hostName: NATIVE_HOST_NAME });
chrome.runtime.onMessage.addListener(background.onMessage);
