-- The quick start's database: where the rules store each message, and the outgoing spool table.
CREATE TABLE IF NOT EXISTS Messages (Sender VARCHAR(40), Text VARCHAR(1000), Received VARCHAR(40));
CREATE TABLE IF NOT EXISTS OutgoingSMs (MsgID INTEGER PRIMARY KEY, MsgText VARCHAR(1000), MsgTarget VARCHAR(40),
                                        MsgStatus INTEGER DEFAULT 0, MsgPort VARCHAR(10) DEFAULT 'ANY');
