#!/usr/bin/env node
// Writes the extension for each browser family from the one source in this folder:
//   <out>/chromium/  Chrome, Edge, Chromium: background.service_worker, and the release key
//   <out>/firefox/   Firefox: background.scripts and browser_specific_settings.gecko.id
// The release identity is given at build time, as the host's manifests get theirs:
//   --chromium-key BASE64   (or VELTRANO_CHROMIUM_EXTENSION_KEY): the public key that fixes the
//                           Chromium ID; without it the store (or an unpacked load) assigns one
//   --firefox-id ID         (or VELTRANO_FIREFOX_EXTENSION_ID)
//   --host-name NAME        (or VELTRANO_NATIVE_HOST_NAME)
// The defaults of the Firefox ID and the host's name are those of cmake/host_identity.cmake.
// Usage: node extension/build.mjs [--out DIR] [options]
import { createHash } from "node:crypto";
import { cpSync, mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const root = resolve(here, "..");
const SOURCES = ["background", "content", "options", "permission", "pages.css"];

// The first value of a `set(NAME "a;b" CACHE ...)` in cmake/host_identity.cmake, with the
// `${OTHER}` it names replaced by OTHER's own value there.
export function identityDefault(name, text = readFileSync(join(root, "cmake", "host_identity.cmake"), "utf8")) {
  const match = new RegExp(`set\\(${name}\\s+"([^"]*)"`).exec(text);
  if (!match) throw new Error(`${name} not found in cmake/host_identity.cmake`);
  const value = match[1].replace(/\$\{(\w+)\}/g, (_, other) => identityDefault(other, text));
  return value.split(";")[0];
}

// Chromium's extension ID: the first 128 bits of the SHA-256 of the key's DER, each hex digit
// written as a letter a-p.
export function chromiumIdOfKey(key) {
  const digest = createHash("sha256").update(Buffer.from(key, "base64")).digest("hex").slice(0, 32);
  return [...digest].map((d) => String.fromCharCode(97 + parseInt(d, 16))).join("");
}

function check(options) {
  if (!/^[a-z0-9_]+(\.[a-z0-9_]+)*$/.test(options.hostName)) throw new Error(`not a native-messaging name: ${options.hostName}`);
  if (!/^[A-Za-z0-9._@{}+-]+$/.test(options.firefoxId)) throw new Error(`not a Firefox add-on ID: ${options.firefoxId}`);
  if (options.chromiumKey !== undefined &&
      (!/^[A-Za-z0-9+/]+={0,2}$/.test(options.chromiumKey) || Buffer.from(options.chromiumKey, "base64").length < 64)) {
    throw new Error("the Chromium key must be the Base64 of a DER public key");
  }
}

export function manifests(source, options) {
  const chromium = structuredClone(source);
  if (options.chromiumKey !== undefined) chromium.key = options.chromiumKey;
  const firefox = structuredClone(source);
  firefox.background = { scripts: [source.background.service_worker], type: source.background.type };
  firefox.browser_specific_settings = { gecko: { id: options.firefoxId, strict_min_version: "115.0" } };
  return { chromium, firefox };
}

export function buildExtension({ out = join(root, "build", "extension"), chromiumKey, firefoxId, hostName } = {}) {
  const options = {
    chromiumKey: chromiumKey || undefined,
    firefoxId: firefoxId || identityDefault("VELTRANO_FIREFOX_EXTENSION_IDS"),
    hostName: hostName || identityDefault("VELTRANO_NATIVE_HOST_NAME"),
  };
  check(options);
  const source = JSON.parse(readFileSync(join(here, "manifest.json"), "utf8"));
  const written = manifests(source, options);
  for (const family of ["chromium", "firefox"]) {
    const target = join(out, family);
    rmSync(target, { recursive: true, force: true });
    mkdirSync(target, { recursive: true });
    for (const entry of SOURCES) cpSync(join(here, entry), join(target, entry), { recursive: true });
    writeFileSync(join(target, "manifest.json"), JSON.stringify(written[family], null, 2) + "\n");
    writeFileSync(join(target, "background", "config.js"),
      `// Written by build.mjs.\nexport const NATIVE_HOST_NAME = ${JSON.stringify(options.hostName)};\n`);
  }
  return { ...options, chromiumId: options.chromiumKey && chromiumIdOfKey(options.chromiumKey), out };
}

function parseArguments(argv, env) {
  const options = {
    chromiumKey: env.VELTRANO_CHROMIUM_EXTENSION_KEY,
    firefoxId: env.VELTRANO_FIREFOX_EXTENSION_ID,
    hostName: env.VELTRANO_NATIVE_HOST_NAME,
  };
  const names = { "--out": "out", "--chromium-key": "chromiumKey", "--firefox-id": "firefoxId", "--host-name": "hostName" };
  for (let i = 0; i < argv.length; i += 2) {
    const name = names[argv[i]];
    if (!name || i + 1 >= argv.length) throw new Error(`usage: build.mjs [--out DIR] [--chromium-key BASE64] [--firefox-id ID] [--host-name NAME] (at ${argv[i]})`);
    options[name] = name === "out" ? resolve(argv[i + 1]) : argv[i + 1];
  }
  return options;
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  try {
    const built = buildExtension(parseArguments(process.argv.slice(2), process.env));
    console.log(`extension written to ${built.out}/chromium and ${built.out}/firefox`);
    console.log(`native host: ${built.hostName}; Firefox ID: ${built.firefoxId}; Chromium ID: ${built.chromiumId ?? "assigned by the store (no key given)"}`);
  } catch (e) {
    console.error(`build.mjs: ${e.message}`);
    process.exit(2);
  }
}
