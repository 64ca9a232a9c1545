// All eight DOVREL operations through the npm soap package, built from the served WSDL; prints JSON.
// Usage: node npm_soap_client.js <folder holding node_modules/soap> <wsdl url>
const path = require('path');
const soap = require(path.join(process.argv[2], 'node_modules', 'soap'));

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const msg = (text, flash, recipient, smsc = '') =>
  ({message: {text, isFlash: flash, recipient, sender: '', smsc, timeStamp: ''}});

async function main() {
  const client = await soap.createClientAsync(process.argv[3]);
  const call = async (op, args) => (await client[op + 'Async'](args))[0];
  const result = async (op, args) => { const r = await call(op, args); return r ? r[op + 'Result'] : undefined; };
  const bool = (v) => v === true || v === 'true' || v === '1';
  const list = async (monitor) => {
    const r = await result('getMessages', {monitorID: monitor});
    return r === undefined ? [] : (Array.isArray(r) ? r : [r]);
  };
  const out = {};
  const s = await result('getStatistics', {});
  out.stats = [Number(s.incomingMessageCount), Number(s.outgoingMessageCount),
    Number(s.outgoingQueuedMessageCount), bool(s.isModemInitialized)];
  const sent = Number(await result('sendMessage', msg('hello', false, '+4911')));
  for (let i = 0; i < 100 && !bool(await result('isQueuedMessageSent', {queuedMessageId: sent})); i++) await sleep(50);
  out.sent = [sent, bool(await result('isQueuedMessageSent', {queuedMessageId: sent}))];
  const held = Number(await result('sendMessage', msg('hold', true, '+4922', '+49170')));
  const q = {queuedMessageId: held};
  out.held = [held, bool(await result('isQueuedMessageSent', q)), bool(await result('cancelQueuedMessage', q)),
    bool(await result('cancelQueuedMessage', q)), bool(await result('isQueuedMessageSent', q))];
  const monitor = Number(await result('createMessageMonitor', {}));
  await result('sendMessage', msg('echo \u00e9', false, '+4933'));
  let messages = [];
  for (let i = 0; i < 100; i++) {
    messages = await list(monitor);
    if (messages.length) break;
    await sleep(50);
  }
  const text = (v) => (v === undefined || v === null ? '' : String(v));
  out.messages = messages.map((m) => [text(m.text), bool(m.isFlash), text(m.recipient), text(m.sender),
    text(m.smsc), text(m.timeStamp)]);
  out.confirm = [bool(await result('confirmMessages', {monitorID: monitor, messageCount: messages.length})),
    (await list(monitor)).length];
  out.delete = [bool(await result('deleteMessageMonitor', {monitorID: monitor})),
    bool(await result('deleteMessageMonitor', {monitorID: monitor}))];
  try {
    await call('getMessages', {monitorID: monitor});
    out.fault = 'none';
  } catch (error) {
    const fault = error.root && error.root.Envelope && error.root.Envelope.Body && error.root.Envelope.Body.Fault;
    out.fault = fault ? [text(fault.faultcode), text(fault.faultstring)] : ['', text(error.message)];
  }
  const sorted = {};
  for (const key of Object.keys(out).sort()) sorted[key] = out[key];
  // Non-ASCII as \u escapes, as the other clients print it.
  console.log(JSON.stringify(sorted).replace(/[\u007f-\uffff]/g,
    (c) => '\\u' + c.charCodeAt(0).toString(16).padStart(4, '0')));
}
main().catch((error) => { console.error(error.stack || String(error)); process.exit(1); });
