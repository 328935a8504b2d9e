// Drives korvel-language-server with the reference LSP client library over
// the process's standard input and output: initialize, initialized, the ready
// log message, a request the server does not know, shutdown and exit.
// Usage: node handshake.js <path to korvel-language-server>
'use strict';

const assert = require('node:assert/strict');
const { spawn } = require('node:child_process');
const {
  createProtocolConnection,
  StreamMessageReader,
  StreamMessageWriter,
  InitializeRequest,
  InitializedNotification,
  LogMessageNotification,
  ShutdownRequest,
  ExitNotification,
  MessageType,
  ErrorCodes,
  TextDocumentSyncKind,
} = require('vscode-languageserver-protocol/node');

const STEP_TIMEOUT_MS = 5000;
const TOTAL_TIMEOUT_MS = 20000;

function within(promise, what) {
  let timer;
  const timeout = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`timed out waiting for ${what}`)), STEP_TIMEOUT_MS);
  });
  return Promise.race([promise, timeout]).finally(() => clearTimeout(timer));
}

async function main() {
  const binary = process.argv[2];
  assert.ok(binary, 'usage: node handshake.js <path to korvel-language-server>');

  const server = spawn(binary, [], { stdio: ['pipe', 'pipe', 'inherit'] });
  const exited = new Promise((resolve, reject) => {
    server.on('error', reject);
    server.on('exit', (code, signal) => resolve({ code, signal }));
  });

  const connection = createProtocolConnection(
    new StreamMessageReader(server.stdout),
    new StreamMessageWriter(server.stdin),
  );
  const logs = [];
  let logged;
  const firstLog = new Promise((resolve) => (logged = resolve));
  connection.onNotification(LogMessageNotification.type, (params) => {
    logs.push(params);
    logged();
  });
  connection.listen();

  const result = await within(
    connection.sendRequest(InitializeRequest.type, {
      processId: process.pid,
      rootUri: null,
      capabilities: {},
      workspaceFolders: null,
    }),
    'the initialize result',
  );
  assert.deepEqual(result.serverInfo, { name: 'Korvel Language Server', version: '2.0.2' });
  const capabilities = result.capabilities;
  assert.deepEqual(Object.keys(capabilities), [
    'positionEncoding',
    'textDocumentSync',
    'selectionRangeProvider',
    'hoverProvider',
    'completionProvider',
    'signatureHelpProvider',
    'definitionProvider',
    'referencesProvider',
    'documentHighlightProvider',
    'documentSymbolProvider',
    'codeActionProvider',
    'documentFormattingProvider',
    'renameProvider',
    'foldingRangeProvider',
    'semanticTokensProvider',
  ]);
  assert.equal(capabilities.positionEncoding, 'utf-16');
  assert.deepEqual(capabilities.textDocumentSync, {
    openClose: true,
    change: TextDocumentSyncKind.Full,
    save: { includeText: true },
  });
  assert.deepEqual(capabilities.completionProvider.triggerCharacters,
    ['@', ' ', '(', ',', ':', '=', '[', '{', '"', '/', '.']);
  assert.deepEqual(capabilities.semanticTokensProvider, {
    legend: { tokenTypes: ['type', 'property', 'enumMember', 'decorator'], tokenModifiers: ['declaration'] },
    full: true,
  });

  await connection.sendNotification(InitializedNotification.type, {});
  await within(firstLog, 'the ready log message');

  await assert.rejects(
    within(connection.sendRequest('workspace/symbol', { query: '' }), 'the workspace/symbol answer'),
    (error) => error.code === ErrorCodes.MethodNotFound && error.message === 'Method not found',
  );

  assert.equal(await within(connection.sendRequest(ShutdownRequest.type), 'the shutdown answer'), null);
  assert.deepEqual(logs, [{ type: MessageType.Info, message: 'Korvel language intelligence is ready.' }]);

  await connection.sendNotification(ExitNotification.type);
  const { code, signal } = await within(exited, 'the end of the process');
  assert.equal(signal, null);
  assert.equal(code, 0);
  connection.dispose();
}

const watchdog = setTimeout(() => {
  console.error('handshake: the whole run took too long');
  process.exit(1);
}, TOTAL_TIMEOUT_MS);
watchdog.unref();

main().then(
  () => {
    console.log('handshake: ok');
    process.exit(0);
  },
  (error) => {
    console.error('handshake failed:', error);
    process.exit(1);
  },
);
