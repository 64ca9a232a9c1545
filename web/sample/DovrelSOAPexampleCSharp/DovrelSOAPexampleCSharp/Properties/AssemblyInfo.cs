using System.Reflection;
using System.Runtime.InteropServices;

[assembly: AssemblyTitle("DovrelSOAPexampleCSharp")]
[assembly: AssemblyDescription("Sample client of the Dovrel SOAP service")]
[assembly: AssemblyProduct("DovrelSOAPexampleCSharp")]
[assembly: ComVisible(false)]
[assembly: AssemblyVersion("1.0.0.0")]
[assembly: AssemblyFileVersion("1.0.0.0")]
