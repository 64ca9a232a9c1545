<?php
// All eight DOVREL operations through PHP's SoapClient, built from the served WSDL; prints JSON.
// Usage: php php_client.php <wsdl url>
$client = new SoapClient($argv[1], ['cache_wsdl' => WSDL_CACHE_NONE, 'exceptions' => true, 'trace' => true]);
function msg($text, $flash, $recipient, $smsc = '') {
    return ['message' => ['text' => $text, 'isFlash' => $flash, 'recipient' => $recipient, 'sender' => '',
                          'smsc' => $smsc, 'timeStamp' => '']];
}
function result($reply, $name) { return $reply->{$name . 'Result'}; }
function messages($client, $monitor) {
    $r = $client->getMessages(['monitorID' => $monitor]);
    if (!isset($r->getMessagesResult)) return [];
    $m = $r->getMessagesResult;
    return is_array($m) ? $m : [$m];
}
$out = [];
$s = result($client->getStatistics([]), 'getStatistics');
$out['stats'] = [$s->incomingMessageCount, $s->outgoingMessageCount, $s->outgoingQueuedMessageCount,
                 $s->isModemInitialized];
$sent = result($client->sendMessage(msg('hello', false, '+4911')), 'sendMessage');
for ($i = 0; $i < 100; $i++) {
    if (result($client->isQueuedMessageSent(['queuedMessageId' => $sent]), 'isQueuedMessageSent')) break;
    usleep(50000);
}
$out['sent'] = [$sent, result($client->isQueuedMessageSent(['queuedMessageId' => $sent]), 'isQueuedMessageSent')];
$held = result($client->sendMessage(msg('hold', true, '+4922', '+49170')), 'sendMessage');
$q = ['queuedMessageId' => $held];
$out['held'] = [$held, result($client->isQueuedMessageSent($q), 'isQueuedMessageSent'),
                result($client->cancelQueuedMessage($q), 'cancelQueuedMessage'),
                result($client->cancelQueuedMessage($q), 'cancelQueuedMessage'),
                result($client->isQueuedMessageSent($q), 'isQueuedMessageSent')];
$monitor = result($client->createMessageMonitor([]), 'createMessageMonitor');
$client->sendMessage(msg("echo \u{e9}", false, '+4933'));
$list = [];
for ($i = 0; $i < 100; $i++) {
    $list = messages($client, $monitor);
    if ($list) break;
    usleep(50000);
}
$out['messages'] = array_map(fn($m) => [$m->text, $m->isFlash, $m->recipient, $m->sender, $m->smsc, $m->timeStamp],
                             $list);
$out['confirm'] = [result($client->confirmMessages(['monitorID' => $monitor, 'messageCount' => count($list)]),
                          'confirmMessages'), count(messages($client, $monitor))];
$m = ['monitorID' => $monitor];
$out['delete'] = [result($client->deleteMessageMonitor($m), 'deleteMessageMonitor'),
                  result($client->deleteMessageMonitor($m), 'deleteMessageMonitor')];
try {
    $client->getMessages($m);
    $out['fault'] = 'none';
} catch (SoapFault $fault) {
    $out['fault'] = [$fault->faultcode, $fault->faultstring];
}
ksort($out);
echo json_encode($out, JSON_UNESCAPED_SLASHES), "\n";
