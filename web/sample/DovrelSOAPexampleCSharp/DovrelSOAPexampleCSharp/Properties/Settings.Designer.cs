namespace DovrelSOAPexampleCSharp.Properties {

    [global::System.Runtime.CompilerServices.CompilerGeneratedAttribute()]
    internal sealed partial class Settings : global::System.Configuration.ApplicationSettingsBase {

        private static Settings defaultInstance = ((Settings)(global::System.Configuration.ApplicationSettingsBase.Synchronized(new Settings())));

        public static Settings Default {
            get { return defaultInstance; }
        }

        [global::System.Configuration.ApplicationScopedSettingAttribute()]
        [global::System.Configuration.SpecialSettingAttribute(global::System.Configuration.SpecialSetting.WebServiceUrl)]
        [global::System.Configuration.DefaultSettingValueAttribute("http://localhost:8090/service/DOVREL/op")]
        public string DovrelSOAPexampleCSharp_DovrelService_DOVREL {
            get { return ((string)(this["DovrelSOAPexampleCSharp_DovrelService_DOVREL"])); }
        }
    }
}
