import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { readFileSync, readdirSync } from "node:fs";
import { fileURLToPath } from "node:url";

const folder = fileURLToPath(new URL("..", import.meta.url));

// What `npm pack` would put in the tarball, without writing it.
test("npm pack packs exactly what package.json's files names", () => {
  const [packed] = JSON.parse(execFileSync("npm", ["pack", "--dry-run", "--json", "--ignore-scripts"],
    { cwd: folder, encoding: "utf8", env: { ...process.env, npm_config_update_notifier: "false" } }));
  const sources = readdirSync(new URL("../src/", import.meta.url)).map((name) => `src/${name}`);
  assert.deepEqual(packed.files.map((f) => f.path).sort(), ["README.md", "package.json", ...sources].sort());
  assert.ok(sources.includes("src/index.js") && sources.includes("src/index.d.ts"));
  const manifest = JSON.parse(readFileSync(new URL("../package.json", import.meta.url), "utf8"));
  assert.deepEqual(manifest.files, ["src/"]);
  assert.equal(packed.name, manifest.name);
});

test("the package's entry points are the files it packs", async () => {
  const manifest = JSON.parse(readFileSync(new URL("../package.json", import.meta.url), "utf8"));
  const entry = await import(new URL(`../${manifest.exports["."].default}`, import.meta.url));
  assert.equal(typeof entry.createClient, "function");
  const declarations = readFileSync(new URL(`../${manifest.exports["."].types}`, import.meta.url), "utf8");
  for (const name of Object.keys(entry)) assert.match(declarations, new RegExp(`export declare (const|function|class) ${name}\\b`), name);
  for (const code of Object.keys(entry.ErrorCode)) assert.match(declarations, new RegExp(`readonly ${code}: "${code}"`), code);
});
