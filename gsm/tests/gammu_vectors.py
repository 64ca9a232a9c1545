#!/usr/bin/python3
"""Makes SMS-DELIVER PDUs with libgammu's encoder (python3-gammu) and prints them, with the
text libgammu decodes from each, as C++ table rows for pdu_gammu_vectors.inc.

    /usr/bin/python3 gsm/tests/gammu_vectors.py > gsm/tests/pdu_gammu_vectors.inc

With --json it prints the same vectors as JSON; with --decode it reads PDUs in hex (one per line,
SMSC field first) from standard input and prints libgammu's decoding of each as JSON. Both serve
the live cross-check test."""
import binascii
import datetime
import json
import sys

import gammu

BASE_PDU = '0491214365040791214365F700002130119104558005C8329BFD06'
WHEN = datetime.datetime(2024, 2, 29, 23, 59, 58)


def deliver(number, smsc, text, coding, klass=-1, udh=None):
    sms = gammu.DecodePDU(binascii.unhexlify(BASE_PDU), True)
    sms.update({'Type': 'Deliver', 'Number': number, 'Text': text, 'Coding': coding, 'Class': klass,
                'DateTime': WHEN, 'Length': len(text)})
    sms['SMSC']['Number'] = smsc
    if udh is not None:
        sms['UDH'] = udh
    pdu = gammu.EncodePDU(sms, 'Deliver')
    back = gammu.DecodePDU(pdu, True)
    # libgammu leaves garbage after a 7-bit text with extension characters: cut at the first NUL.
    decoded = back['Text'].split('\0')[0]
    part = back['UDH']
    concat = (part['ID8bit'], part['AllParts'], part['PartNumber']) if part['Type'] == 'ConcatenatedMessages' else None
    return {'hex': binascii.hexlify(pdu).decode().upper(), 'text': decoded, 'peer': back['Number'],
            'smsc': back['SMSC']['Number'], 'timestamp': back['DateTime'].strftime('%Y/%m/%d %H:%M:%S'),
            'concat': concat}


def concatenated(name, number, smsc, text, unicode):
    parts = gammu.EncodeSMS({'Class': -1, 'Unicode': unicode,
                             'Entries': [{'ID': 'ConcatenatedTextLong', 'Buffer': text}]})
    rows = []
    for i, part in enumerate(parts, 1):
        row = deliver(number, smsc, part['Text'], part['Coding'], udh=part['UDH'])
        row['name'] = '%s_part%d' % (name, i)
        row['message'] = name
        rows.append(row)
    return rows, {'name': name, 'text': text}


def vectors():
    rows = []
    singles = [
        ('ucs2_cyrillic', '+79161234567', '+79168999100', 'Привет, мир! Ёлка', 'Unicode_No_Compression'),
        ('ucs2_emoji', '+4915112345678', '+491710760000', 'Hi 😀👍 ok', 'Unicode_No_Compression'),
        ('gsm7_extension', '+4915112345678', '+491710760000', 'Price: 5€ [ok] {x} ~^|\\ end',
         'Default_No_Compression'),
        ('gsm7_specials', '+33612345678', '+33609001390',
         '@£$¥èéùìòÇ\nØø\rÅåΔ_ΦΓΛΩΠΨΣΘΞÆæßÉ !"#¤%&\'()*+,-./:;<=>?¡ÄÖÑÜ§¿äöñüà', 'Default_No_Compression'),
        ('alnum_sender', 'MyBank', '+447785016005', 'Your code is 1234', 'Default_No_Compression'),
        ('alnum_sender_odd', 'Alpha Co', '+447785016005', 'hi', 'Default_No_Compression'),
        ('national_number', '01711234567', '', 'Ring me', 'Default_No_Compression'),
    ]
    for name, number, smsc, text, coding in singles:
        row = deliver(number, smsc, text, coding)
        row['name'] = name
        row['message'] = ''
        rows.append(row)
    flash = deliver('+4912345', '+123456', 'Flash!', 'Default_No_Compression', klass=0)
    flash.update(name='gsm7_flash', message='')
    rows.append(flash)
    messages = []
    for name, text, unicode in [
        ('concat_gsm7', 'The quick brown fox jumps over the lazy dog. ' * 4 + '[€] end', False),
        ('concat_ucs2', 'Съешь же ещё этих мягких французских булок. ' * 3, True),
        # The emoji sits on libgammu's 67-unit cut (it moves the whole pair into part 2).
        ('concat_split_emoji', 'Ж' * 66 + '😀' + ' tail', True),
    ]:
        parts, message = concatenated(name, '+4915112345678', '+491710760000', text, unicode)
        rows += parts
        messages.append(message)
    return rows, messages


def cxx(text):
    out = '"'
    for byte in text.encode('utf-8', 'surrogatepass'):
        c = chr(byte)
        if c in '"\\':
            out += '\\' + c
        elif 32 <= byte < 127 and c != '?':
            out += c
        else:
            out += '\\%03o' % byte
    return out + '"'


def decode_lines():
    out = []
    for line in sys.stdin:
        line = line.strip()
        if not line:
            continue
        sms = gammu.DecodePDU(binascii.unhexlify(line), True)
        part = sms['UDH']
        concat = [part['ID8bit'], part['AllParts'], part['PartNumber']] if part['Type'] == 'ConcatenatedMessages' else None
        text = sms['Text'].split('\0')[0] if sms['Coding'] == 'Default_No_Compression' else sms['Text']
        out.append({'text': text.encode('utf-8', 'replace').decode('utf-8'), 'number': sms['Number'],
                    'smsc': sms['SMSC']['Number'], 'coding': sms['Coding'], 'class': sms['Class'], 'concat': concat})
    json.dump(out, sys.stdout, ensure_ascii=False)


def main():
    if '--decode' in sys.argv:
        decode_lines()
        return
    rows, messages = vectors()
    if '--json' in sys.argv:
        for row in rows:
            row['text'] = row['text'].encode('utf-8', 'replace').decode('utf-8')
        json.dump({'rows': rows, 'messages': messages}, sys.stdout, ensure_ascii=False)
        return
    print('// Generated by: /usr/bin/python3 gsm/tests/gammu_vectors.py > gsm/tests/pdu_gammu_vectors.inc')
    print('// (python3-gammu %s). SMS-DELIVER PDUs made by libgammu\'s encoder, with the text,' % gammu.Version()[1])
    print('// sender, centre and time stamp that libgammu decodes from each. Do not edit by hand.')
    print('// clang-format off')
    print('#define GAMMU_VECTOR_ROWS \\')
    for row in rows:
        concat = '{%d, %d, %d}' % row['concat'] if row['concat'] else '{0, 0, 0}'
        print('    GammuVector{%s, %s, %s, %s, %s, %s, %s, %s}, \\' % (
            cxx(row['name']), cxx(row['hex']), cxx(row['text']), cxx(row['peer']), cxx(row['smsc']),
            cxx(row['timestamp']), concat, cxx(row['message'])))
    print('')
    print('#define GAMMU_MESSAGE_ROWS \\')
    for message in messages:
        print('    GammuMessage{%s, %s}, \\' % (cxx(message['name']), cxx(message['text'])))
    print('')


if __name__ == '__main__':
    main()
