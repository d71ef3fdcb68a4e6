// The messages of the GM timestamp web service (service TSPService), as
// soapcpp2 reads them.  The build generates the proxy, the server skeleton
// used by the tests and the serializers from this file.
//
// Document/literal, elements qualified in both namespaces; every member is
// optional and held by pointer; the members of each type appear in the
// order given here.

//gsoap ns1 service name:       TSPService
//gsoap ns1 service type:       TSPServicePortType
//gsoap ns1 service namespace:  http://tsp.tevo.example
//gsoap ns1 service style:      document
//gsoap ns1 service encoding:   literal
//gsoap ns1 schema namespace:   http://tsp.tevo.example
//gsoap ns1 schema form:        qualified
//gsoap ns2 schema namespace:   http://tsp.tevo.example/xsd
//gsoap ns2 schema form:        qualified

// The built-in endpoints of the proxy.  The library always gives the
// configured endpoint, so these are never used by it.
//gsoap ns1 service port: http://tsp.tevo.example:8280/tsp/services/TSPService.TSPServiceHttpSoap11Endpoint/
//gsoap ns1 service port: http://tsp.tevo.example:8280/tsp/services/TSPService.TSPServiceHttpSoap12Endpoint/
//gsoap ns1 service port: https://tsp.tevo.example:8443/tsp/services/TSPService.TSPServiceHttpsSoap11Endpoint/
//gsoap ns1 service port: https://tsp.tevo.example:8443/tsp/services/TSPService.TSPServiceHttpsSoap12Endpoint/

class xsd__base64Binary {
  public:
    unsigned char *__ptr;
    int __size;
};

class ns2__TimeResp {
  public:
    int *result 0;
    std::string *dateTimeString 0;
};

class ns2__SeStampReq {
  public:
    std::string *algType 0;
    xsd__base64Binary *orgData 0;
};

class ns2__SeStampResp {
  public:
    int *result 0;
    std::string *sealData 0;
};

class ns2__VeStampReq {
  public:
    xsd__base64Binary *orgData 0;
    std::string *sealData 0;
    std::string *tsaCert 0;
};

class ns2__VeStampResp {
  public:
    int *result 0;
    std::string *sealStampDate 0;
};

// The request and reply elements (SOAP Body children).
class _ns1__GetTime {
};

class _ns1__GetTimeResponse {
  public:
    ns2__TimeResp *return_ 0;
};

class _ns1__SealTimeStamp {
  public:
    ns2__SeStampReq *req 0;
};

class _ns1__SealTimeStampResponse {
  public:
    ns2__SeStampResp *return_ 0;
};

class _ns1__VerifyTimeStamp {
  public:
    ns2__VeStampReq *req 0;
};

class _ns1__VerifyTimeStampResponse {
  public:
    ns2__VeStampResp *return_ 0;
};

//gsoap ns1 service method-protocol: GetTime SOAP
//gsoap ns1 service method-style:    GetTime document
//gsoap ns1 service method-encoding: GetTime literal
//gsoap ns1 service method-action:   GetTime urn:GetTime
int __ns1__GetTime(_ns1__GetTime *ns1__GetTime, _ns1__GetTimeResponse &ns1__GetTimeResponse);

//gsoap ns1 service method-protocol: SealTimeStamp SOAP
//gsoap ns1 service method-style:    SealTimeStamp document
//gsoap ns1 service method-encoding: SealTimeStamp literal
//gsoap ns1 service method-action:   SealTimeStamp urn:SealTimeStamp
int __ns1__SealTimeStamp(_ns1__SealTimeStamp *ns1__SealTimeStamp,
                         _ns1__SealTimeStampResponse &ns1__SealTimeStampResponse);

//gsoap ns1 service method-protocol: VerifyTimeStamp SOAP
//gsoap ns1 service method-style:    VerifyTimeStamp document
//gsoap ns1 service method-encoding: VerifyTimeStamp literal
//gsoap ns1 service method-action:   VerifyTimeStamp urn:VerifyTimeStamp
int __ns1__VerifyTimeStamp(_ns1__VerifyTimeStamp *ns1__VerifyTimeStamp,
                           _ns1__VerifyTimeStampResponse &ns1__VerifyTimeStampResponse);
