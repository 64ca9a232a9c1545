using System;
using System.Threading;
using DovrelSOAPexampleCSharp.DovrelService;

namespace DovrelSOAPexampleCSharp
{
    class Program
    {
        static void Main(string[] args)
        {
            DOVREL service = new DOVREL();
            // Optional arguments: the endpoint address and the recipient.
            service.Url = args.Length > 0 ? args[0] : "http://127.0.0.1:8090/service/DOVREL/op";

            Message message = new Message();
            message.recipient = args.Length > 1 ? args[1] : "+0000000000"; // put the recipient's number here
            message.text = "Hello from SOAP client";
            message.isFlash = false;
            message.sender = "";
            message.smsc = "";
            message.timeStamp = "";
            service.sendMessage(message);

            Statistics stats = service.getStatistics();
            Console.WriteLine("STATS.Outgoing message count: " + stats.outgoingMessageCount);
            Console.WriteLine("STATS.Modem initialized: " + stats.isModemInitialized);

            uint monitor = service.createMessageMonitor();
            try
            {
                for (;;)
                {
                    Message[] messages = service.getMessages(monitor);
                    if (messages != null)
                    {
                        foreach (Message incoming in messages)
                        {
                            Console.WriteLine("Message from " + incoming.sender + ": " + incoming.text);
                        }
                        service.confirmMessages(monitor, (uint)messages.Length);
                    }
                    Thread.Sleep(1000);
                }
            }
            finally
            {
                service.deleteMessageMonitor(monitor);
            }
        }
    }
}
