// The C# kit against scalesim: send a file, read it back and compare,
// convert records both ways, collect garbage during a transfer, and get
// exceptions from the library's last error. Arguments: the line descriptor
// of a running scalesim, the examples folder, a port of 127.0.0.1 where
// nothing listens. Exit code 0 when every check
// passed; one line per check.
using System;
using System.Collections.Generic;
using System.IO;
using System.Linq;
using System.Runtime.InteropServices;
using ScaleLink;

static class KitTest
{
    static int failed;

    // The same export with room for a larger struct than ours (this program
    // runs on Linux, where unsigned long is 64 bits).
    [DllImport(Native.Library, EntryPoint = Native.EntryPoints.scalelink_type_info, CallingConvention = Native.Convention)]
    static extern int TypeInfoInto(int index, IntPtr info, ulong size);

    static void Check(bool ok, string what)
    {
        Console.WriteLine((ok ? "ok   " : "FAIL ") + what);
        if (!ok) failed++;
    }

    static void Throws<T>(Action action, string what, Func<T, bool> also = null) where T : Exception
    {
        try
        {
            action();
            Check(false, what + " (nothing thrown)");
        }
        catch (T e)
        {
            Check(also == null || also(e), what + ": " + e.Message);
        }
        catch (Exception e)
        {
            Check(false, what + " (threw " + e.GetType().Name + ": " + e.Message + ")");
        }
    }

    static int Main(string[] args)
    {
        string descriptor = args[0];
        string examples = args[1];
        string closedPort = args[2];

        // Given more room, the library fills its own struct's size: a field of
        // the wrong width in ours shows as a difference.
        IntPtr room = Marshal.AllocHGlobal(4096);
        int filled = TypeInfoInto(0, room, 4096);
        Marshal.FreeHGlobal(room);
        Check(filled == Marshal.SizeOf(typeof(Native.scalelink_type_info_t)),
              "scalelink_type_info_t is " + Marshal.SizeOf(typeof(Native.scalelink_type_info_t)) + " bytes, the library's " + filled);

        // Converters both ways; a tare weight is written in thousandths and read in units.
        byte[] tare = Records.FromText("Tare", "3,250");
        Check(BitConverter.ToString(tare) == "03-00-FA-00-00-00", "Tare 3,250 is 03 00 FA 00 00 00");
        Check(Records.ToText("tare", tare) == "3,0.250,", "and reads back as 3,0.250,");
        Throws<ArgumentException>(() => Records.FromText("Taree", "1"), "an unknown type name is refused",
                                  e => e.Message.Contains("\"Tare\""));

        // Texts are converted by the library in the code page given, or the kit's.
        const string pluLine = "1,1,1,1.00,0,0,0,0,0,0.000,0,0,0,\u00c4pfel Boskop,,,,,,,,,,,0";
        byte[] plu = Records.FromText("PLU", pluLine, 1252);
        Check(plu[17] == 0xC4 && plu[18] == (byte)'p', "the PLU name is in code page 1252 (\u00c4 is C4)");
        Check(Records.ToText("PLU", plu, 1252).Contains(",\u00c4pfel Boskop "), "and reads back from it");
        Check(Records.FromText("PLU", "1,1,1,1.00,0,0,0,0,0,0.000,0,0,0,\u82f9\u679c,,,,,,,,,,,0", 936)[17] == 0xC6,
              "in 936 the name is GBK (\u82f9 is C6 BB)");
        Throws<ScaleLinkException>(() => Records.FromText("PLU", "1,1,1,1.00,0,0,0,0,0,0.000,0,0,0,\u0141,,,,,,,,,,,0", 1252),
                                   "a character code page 1252 lacks is refused",
                                   e => e.Code == Native.SCALELINK_E_UNMAPPABLE && e.Detail.Contains("at byte 33"));
        if (Environment.GetEnvironmentVariable("SCALELINK_CODEPAGE") == null)
            Throws<ScaleLinkException>(() => Records.FromText("PLU", pluLine), "no code page, no Latin-1 default",
                                       e => e.Code == Native.SCALELINK_E_BAD_ARGUMENT);
        Throws<ScaleLinkException>(() => Texts.CodePage = 437, "a code page the library does not convert is refused");

        var sent = File.ReadAllLines(Path.Combine(examples, "prices.txt")).Skip(1).Where(l => l.Trim() != "").ToList();
        using (var line = new Line(descriptor))
        {
            Check(line.Identify() == 6, "the scale acknowledges the clock frame");
            long last = 0;
            int collections = 0;
            line.SendFile(Path.Combine(examples, "prices.txt"), 4, count =>
            {
                // The library holds pointers to the line's delegates: a collection
                // here must not take them.
                GC.Collect();
                GC.WaitForPendingFinalizers();
                collections++;
                last = count;
            });
            Check(collections > 0 && last == sent.Count, "sent " + last + " of " + sent.Count + " PLU lines, collecting garbage at each progress call");

            List<string> read = line.Read("PLU", 0, 2147483647);
            Check(read.Count == sent.Count, "read " + read.Count + " PLU records back");
            int same = 0;
            for (int i = 0; i < Math.Min(read.Count, sent.Count); ++i)
            {
                // What was read writes the same record the file wrote.
                if (BitConverter.ToString(Records.FromText("PLU", Records.WriteForm("PLU", read[i]))) ==
                    BitConverter.ToString(Records.FromText("PLU", sent[i])))
                    same++;
            }
            Check(same == sent.Count, same + " of them write the same bytes as the file's lines");

            line.Write("Tare", new[] { "1,100", "2,200" });
            line.Delete("Tare", 1, 1);
            var tares = line.Read("Tare", 0, 255);
            Check(tares.Count == 1 && tares[0] == "2,0.200,", "write two tares, delete one, read the other: " + string.Join("|", tares));
            Check(line.Report("PLU Total Report").Count == sent.Count, "the PLU total report has a line per PLU");

            // The line's code page: the same bytes on the scale as FromText gave.
            line.CodePage = 1252;
            line.Write("PLU", new[] { "501,1,1,1.00,0,0,0,0,0,0.000,0,0,0,\u00c4pfel Boskop,,,,,,,,,,,0" });
            var apples = line.Read("PLU", 501, 501);
            Check(apples.Count == 1 && apples[0].Contains(",\u00c4pfel Boskop "), "a PLU written in 1252 reads back: " + string.Join("|", apples));


            // The line check runs before anything is sent: the second line is refused.
            Throws<BadLineException>(() => line.Write("Tare", new[] { "3,300", "x,400" }), "a tare that is no number",
                                     e => e.LineNumber == 2 && e.Column == 1 &&
                                          e.Detail == "column 1 (number): 'x' is not a number");
            var warnings = new List<string>();
            line.Warning += warnings.Add;
            line.Write("PLU", new[] { "18,1,1,1.00,0,0,0,0,0,0.000,0,0,0," + new string('n', 30) + ",,,,,,,,,,,0" });
            Check(warnings.Count == 1 && warnings[0].Contains("longer than its field of 28 bytes"),
                  "an over-long name is shortened with a warning: " + string.Join("|", warnings));
            // Keys are checked before anything is sent (the largest Tare key is 255),
            // and a last key above the largest means the largest.
            line.Write("Tare", new[] { "10,100", "255,200" });
            Throws<ArgumentOutOfRangeException>(() => line.Delete("Tare", 256, 300), "a first key above the largest is refused");
            Throws<ArgumentOutOfRangeException>(() => line.Read("Tare", 256, 256), "a read from above the largest is refused");
            tares = line.Read("Tare", 0, 255);
            Check(string.Join("|", tares) == "2,0.200,|10,0.100,|255,0.200,", "and nothing was deleted: " + string.Join("|", tares));
            Check(line.Read("Tare", 10, uint.MaxValue).Count == 2, "a read to uint.MaxValue ends at the largest key");
            line.Delete("Tare", 3, uint.MaxValue);
            tares = line.Read("Tare", 0, 255);
            Check(string.Join("|", tares) == "2,0.200,", "a delete to uint.MaxValue ends at the largest key: " + string.Join("|", tares));
        }
        foreach (int size in new[] { 0, 5, 7, 100 })
            Throws<ArgumentException>(() => Records.ToText("Tare", new byte[size]), "a binary Tare record of " + size + " bytes is refused");
        Throws<ArgumentNullException>(() => Records.ToText("Tare", null), "a null record is refused");

        Throws<ScaleLinkException>(() => new Line("network:127.0.0.1:" + closedPort), "a refused connection",
                                   e => e.CodeName == "SCALELINK_E_CONNECT_FAILED");
        string bad = Path.Combine(Path.GetTempPath(), "kit-bad-" + System.Diagnostics.Process.GetCurrentProcess().Id + ".txt");
        File.WriteAllText(bad, "[QZ_STAND_FIRE,Nothing,WRITE,0,0,0,0]\r\n1,100\r\n");
        using (var line = new Line(descriptor))
        {
            line.Identify();
            Throws<BadFileLineException>(() => line.SendFile(bad), "a file naming no type", e => e.LineNumber == 1);
        }
        File.Delete(bad);

        Console.WriteLine(failed == 0 ? "all checks passed" : failed + " checks failed");
        return failed == 0 ? 0 : 1;
    }
}
