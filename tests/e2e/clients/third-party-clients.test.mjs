// The program driven by unmodified third-party JSON-RPC clients, as a web
// application's tooling would: json-rpc-2.0 over newline framing and
// vscode-jsonrpc over header framing. The clients come from
// third_party/npm, installed by scripts/setup (PELLORA_TEST_CLIENTS names
// their node_modules folder); PELLORA_APP names the program.
import assert from "node:assert/strict";
import { spawn, execFileSync } from "node:child_process";
import { mkdtempSync, rmSync, existsSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import path from "node:path";
import readline from "node:readline";
import { test } from "node:test";

const program = process.env.PELLORA_APP;
const clients = process.env.PELLORA_TEST_CLIENTS;
assert.ok(program, "PELLORA_APP is not set");
assert.ok(clients && existsSync(clients), `the test clients are not installed in ${clients}: run scripts/setup`);
const require = createRequire(path.join(clients, "index.js"));
const { JSONRPCClient, JSONRPCServer, JSONRPCServerAndClient, JSONRPCErrorException } = require("json-rpc-2.0");
const rpc = require("vscode-jsonrpc/node");

const version = execFileSync(program, ["--version"], { encoding: "utf8" }).trim().split(" ")[1];

// Starts the program on a fresh device for the test `t`; `stop` ends its
// input and gives its exit status. A failed test's program is killed.
function start(t) {
  const root = mkdtempSync(path.join(tmpdir(), "pellora-clients-"));
  const child = spawn(program, ["--root", path.join(root, "device")], { stdio: ["pipe", "pipe", "inherit"] });
  const exited = new Promise((resolve) => child.on("exit", (code) => resolve(code)));
  t.after(() => {
    if (child.exitCode === null) child.kill("SIGKILL");
    rmSync(root, { recursive: true, force: true });
  });
  return {
    child,
    stop() {
      child.stdin.end();
      return exited;
    },
  };
}

// Resolves with the first event of that name the program sends.
function nextEvent(events, name) {
  return new Promise((resolve) => events.push({ name, resolve }));
}
function hear(events, params) {
  const waiting = events.findIndex((e) => e.name === params.event);
  if (waiting >= 0) events.splice(waiting, 1)[0].resolve(params);
}

test("json-rpc-2.0 over newline framing", { timeout: 30000 }, async (t) => {
  const { child, stop } = start(t);
  const events = [];
  const server = new JSONRPCServer();
  server.addMethod("event", (params) => hear(events, params));
  const peer = new JSONRPCServerAndClient(
    server,
    new JSONRPCClient((message) => {
      child.stdin.write(JSON.stringify(message) + "\n");
    }),
  );
  readline.createInterface({ input: child.stdout }).on("line", (line) => peer.receiveAndSend(JSON.parse(line)));

  const info = await peer.request("App.getInfo", {});
  assert.equal(info.name, "Pellora");
  assert.equal(info.version, version);

  // A notification runs without an answer: the listener it adds hears the next state change.
  peer.notify("App.addListener", { eventName: "appStateChange" });
  const heard = nextEvent(events, "appStateChange");
  await peer.request("sim/appState", { state: "inactive" });
  assert.deepEqual((await heard).data, { isActive: false });

  const batch = await peer.requestAdvanced([
    { jsonrpc: "2.0", id: 101, method: "App.getState", params: {} },
    { jsonrpc: "2.0", method: "App.getState" },
    { jsonrpc: "2.0", id: 102, method: "App.noSuchMethod" },
  ]);
  const byId = Object.fromEntries(batch.map((answer) => [answer.id, answer]));
  assert.equal(batch.length, 2);
  assert.deepEqual(byId[101].result, { isActive: false });
  assert.equal(byId[102].error.code, -32601);

  await assert.rejects(peer.request("App.exitApp", {}), (error) => {
    assert.ok(error instanceof JSONRPCErrorException);
    assert.equal(error.code, -32001);
    return true;
  });
  const document = await peer.request("rpc.discover", {});
  assert.ok(document.methods.some((m) => m.name === "PelloraSQLite.createConnection"));
  assert.equal(await stop(), 0);
});

test("vscode-jsonrpc over header framing", { timeout: 30000 }, async (t) => {
  const { child, stop } = start(t);
  const connection = rpc.createMessageConnection(
    new rpc.StreamMessageReader(child.stdout),
    new rpc.StreamMessageWriter(child.stdin),
  );
  const events = [];
  connection.onNotification("event", (params) => hear(events, params));
  connection.listen();

  // No params at all: they count as {}.
  const info = await connection.sendRequest("App.getInfo");
  assert.equal(info.version, version);

  await connection.sendNotification("App.addListener", { eventName: "pause" });
  const paused = nextEvent(events, "pause");
  assert.deepEqual(await connection.sendRequest("sim/appState", { state: "background" }), { state: "background" });
  assert.equal((await paused).plugin, "App");

  await assert.rejects(connection.sendRequest("Nobody.getInfo", {}), (error) => {
    assert.ok(error instanceof rpc.ResponseError);
    assert.equal(error.code, -32601);
    return true;
  });
  await assert.rejects(connection.sendRequest("App.getInfo", [1, 2]), (error) => error.code === -32602);
  const open = await connection.sendRequest("PelloraSQLite.echo", { value: "héllo" });
  assert.deepEqual(open, { value: "héllo" });

  connection.dispose();
  assert.equal(await stop(), 0);
});
